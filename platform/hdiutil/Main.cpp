// vorlan-hdiutil: the Linux stand-in for the macOS disk-image tool. It answers the same argument lists the
// program gives hdiutil, extracting the image with 7-Zip where macOS would mount it.

#include "hdiutil/Attach.h"
#include "hdiutil/CommandLine.h"
#include "hdiutil/Detach.h"
#include "hdiutil/ImageInfo.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char* argv[])
{
    // 7-Zip formats each listed time with localtime(), which stats /etc/localtime on every call while TZ is
    // unset: 6,700 stats, half the listing's time, for an image of 3,300 entries. Naming the same zone ends that.
    setenv ("TZ", ":/etc/localtime", 0);

    const std::vector<std::string> args (argv + 1, argv + argc);
    hdiutil::Command command;

    if (std::string error; ! hdiutil::parseCommandLine (args, command, error))
    {
        std::cerr << "hdiutil: " << error << "\n" << hdiutil::usageText();
        return 1;
    }

    if (command.verb == hdiutil::Command::Verb::attach)
        return hdiutil::attach (command, std::cout, std::cerr);

    if (command.verb == hdiutil::Command::Verb::imageinfo)
        return hdiutil::imageInfo (command, std::cout, std::cerr);

    return hdiutil::detach (command, std::cout, std::cerr);
}
