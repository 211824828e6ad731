#pragma once

#include <string>
#include <vector>

namespace hdiutil
{
/** What one run of the tool was asked to do. */
struct Command
{
    enum class Verb
    {
        attach,
        detach,
        imageinfo
    };

    Verb verb = Verb::attach;

    /** The folder volumes are attached under: absolute, without "." or ".." parts or a trailing slash, but
        links not resolved, so that the mount points printed start with the text the caller knows. */
    std::string volumesFolder;

    /** attach and imageinfo: the disk image; detach: the mount point. */
    std::string target;

    /** attach only: print a property list instead of plain text. */
    bool plist = false;
};

/** Reads the argument list (without the program name): an optional "--volumes DIR" first, then the
    hdiutil-style verb, its operand and options. Returns false and fills error when the arguments make no
    sense. */
bool parseCommandLine (const std::vector<std::string>& args, Command& command, std::string& error);

/** $XDG_CACHE_HOME/Vorlan/Volumes, with XDG_CACHE_HOME defaulting to $HOME/.cache as the XDG rules say. */
std::string defaultVolumesFolder();

/** The usage text printed on bad arguments. */
const char* usageText();
} // namespace hdiutil
