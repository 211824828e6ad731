#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Every file and folder below a mounted volume, hidden ones included, each folder followed by its contents.

    Only what really lies on the volume is listed: an entry whose real path is off the volume (a link to the
    home folder named like an application, say) or cannot be resolved is left out. Links to folders on the volume
    are followed, but each real folder is listed and entered once, at the first path that reaches it, so the
    listing never holds more entries than the volume has. */
juce::Array<juce::File> listVolume (const juce::File& mountPoint);
} // namespace vorlan
