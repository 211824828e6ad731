#pragma once

#include "install/InstallEnvironment.h"
#include "install/InstallJob.h"

namespace vorlan
{
/** Installs the applications found on a mounted volume and reports "App found", "Install error" or
    "Manual install" for each.

    "Sonwick.app" goes to the applications folder and is confirmed by the check script; any other application is
    copied beside the download and driven by the auto script (then check or listen). Only outermost bundles count:
    applications inside a bundle are part of it. An application whose name is not a plain name is not copied; it
    is reported as "Install error" and the others are processed.

    Returns false when the processing stopped early (a failed copy or a missing script); the volume should then
    stay attached.
*/
bool installFoundApplications (const InstallJob& job, const juce::Array<juce::File>& listing,
                               const InstallEnvironment& environment);
} // namespace vorlan
