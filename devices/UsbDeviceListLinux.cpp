#include "devices/UsbDeviceList.h"

#include "catalogue/FileDescriptor.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>

namespace vorlan
{
namespace
{
/** The number in a sysfs ID file (four hexadecimal digits and a line feed), read with one open and one read: the
    listing is polled twice a second, so it stays a handful of system calls per device. */
std::optional<int> readHexId (int folder, const std::string& path)
{
    const FileDescriptor file (::openat (folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));

    if (! file.isOpen())
        return std::nullopt;

    char text[32];
    const auto got = ::read (file.get(), text, sizeof (text));

    if (got <= 0 || got == (ssize_t) sizeof (text))
        return std::nullopt;

    auto begin = text, end = text + got;

    while (begin < end && std::isspace ((unsigned char) *begin))
        ++begin;

    while (end > begin && std::isspace ((unsigned char) end[-1]))
        --end;

    if (begin == end)
        return std::nullopt;

    unsigned int value = 0;

    for (auto c = begin; c < end; ++c)
    {
        if (! std::isxdigit ((unsigned char) *c))
            return std::nullopt;

        value = (value << 4) | (unsigned int) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *c);
    }

    return (int) value;
}
} // namespace

juce::File defaultUsbDeviceRoot()
{
    return juce::File ("/sys/bus/usb/devices");
}

std::optional<std::vector<UsbId>> listUsbDevices (const juce::File& root)
{
    const std::unique_ptr<DIR, int (*) (DIR*)> folder (::opendir (root.getFullPathName().toRawUTF8()), ::closedir);

    if (folder == nullptr)
        return std::nullopt;

    std::vector<UsbId> devices;

    while (const auto* entry = ::readdir (folder.get()))
    {
        const std::string name (entry->d_name);

        if (name == "." || name == "..")
            continue;

        // An entry that is not a folder, or a folder without the IDs (an interface), fails to open: no stat needed.
        const auto vendor = readHexId (::dirfd (folder.get()), name + "/idVendor");

        if (! vendor)
            continue;

        if (const auto product = readHexId (::dirfd (folder.get()), name + "/idProduct"))
            devices.push_back ({ *vendor, *product });
    }

    return devices;
}
} // namespace vorlan
