#include "hdiutil/CommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace hdiutil
{
namespace
{
std::string withoutTrailingSlashes (std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    return path;
}

std::string absolutePath (const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;

    // Relative folders are anchored to the working folder as given, without resolving links, so the
    // printed mount point still starts with what the caller knows.
    std::string cwd (4096, '\0');

    if (getcwd (cwd.data(), cwd.size()) == nullptr)
        return path;

    cwd.resize (cwd.find ('\0'));
    return (cwd == "/" ? std::string() : cwd) + "/" + path;
}

std::string homeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        return home;

    if (const passwd* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;

    return "/";
}

bool isOption (const std::string& arg)
{
    return ! arg.empty() && arg.front() == '-';
}
} // namespace

std::string defaultVolumesFolder()
{
    std::string cache;

    // The XDG rules ignore a relative or empty value.
    if (const char* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else
        cache = withoutTrailingSlashes (homeFolder()) + "/.cache";

    return withoutTrailingSlashes (cache) + "/Vorlan/Volumes";
}

const char* usageText()
{
    return "usage: vorlan-hdiutil [--volumes DIR] attach IMAGE [-nobrowse] [-plist]\n"
           "       vorlan-hdiutil [--volumes DIR] detach MOUNT_POINT [-force]\n"
           "       vorlan-hdiutil imageinfo IMAGE\n";
}

bool parseCommandLine (const std::vector<std::string>& args, Command& command, std::string& error)
{
    size_t next = 0;
    command = Command();

    if (next < args.size() && args[next] == "--volumes")
    {
        if (next + 1 >= args.size() || args[next + 1].empty())
        {
            error = "--volumes needs a folder";
            return false;
        }

        command.volumesFolder = args[next + 1];
        next += 2;
    }

    if (command.volumesFolder.empty())
        command.volumesFolder = defaultVolumesFolder();

    // 7-Zip tidies "." and ".." out of its output folder when it rewrites link targets; tidying the folder
    // the same way here keeps those targets recognisable.
    command.volumesFolder = withoutTrailingSlashes (
        std::filesystem::path (absolutePath (command.volumesFolder)).lexically_normal().string());

    if (next >= args.size())
    {
        error = "no verb given";
        return false;
    }

    const auto& verb = args[next++];

    if (verb == "attach")
        command.verb = Command::Verb::attach;
    else if (verb == "detach")
        command.verb = Command::Verb::detach;
    else if (verb == "imageinfo")
        command.verb = Command::Verb::imageinfo;
    else
    {
        error = "unknown verb \"" + verb + "\"";
        return false;
    }

    bool haveTarget = false;

    for (; next < args.size(); ++next)
    {
        const auto& arg = args[next];

        if (! isOption (arg))
        {
            if (haveTarget)
            {
                error =
                    "more than one " + std::string (command.verb == Command::Verb::detach ? "mount point" : "image");
                return false;
            }

            command.target = arg;
            haveTarget = true;
            continue;
        }

        // -nobrowse only hides the volume from the Finder, and every detach here is forced anyway.
        if (command.verb == Command::Verb::attach && arg == "-plist")
            command.plist = true;
        else if (command.verb == Command::Verb::attach && arg == "-nobrowse")
            continue;
        else if (command.verb == Command::Verb::detach && arg == "-force")
            continue;
        else
        {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }

    if (! haveTarget)
    {
        error = command.verb == Command::Verb::detach ? "no mount point given" : "no image given";
        return false;
    }

    return true;
}
} // namespace hdiutil
