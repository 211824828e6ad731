#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Where the disk-image tool says it attached a volume, read so that the result is only ever one plain folder
    directly inside the volumes folder: volumesPrefix (the volumes folder and "/") followed by one name that is not
    empty, ".", ".." and holds no "/". Anything else gives an empty text, so nothing outside the volumes folder is
    ever listed or detached.

    mountPointFromPlist reads the attach property list (from "<?xml" or "<plist" to the last "</plist>", so
    messages around it do not matter) as XML, entities decoded, so a name holding "&" comes out as written; it takes
    the first "mount-point" string in the volumes folder. mountPointFromPlainText reads the plain
    attach output, one line per entity with the mount point as its last field.
*/
juce::String mountPointFromPlist (const juce::String& toolOutput, const juce::String& volumesPrefix);
juce::String mountPointFromPlainText (const juce::String& toolOutput, const juce::String& volumesPrefix);
} // namespace vorlan
