#include "devices/UsbDeviceList.h"

namespace
{
// sysfs writes the IDs as four hexadecimal digits and a line feed.
std::optional<int> readHexId (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    const auto text = file.loadFileAsString().trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return text.getHexValue32();
}
} // namespace

juce::File defaultUsbDeviceRoot()
{
    return juce::File ("/sys/bus/usb/devices");
}

std::optional<std::vector<UsbId>> listUsbDevices (const juce::File& root)
{
    if (! root.isDirectory())
        return std::nullopt;

    std::vector<UsbId> devices;

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        const auto vendor = readHexId (entry.getFile().getChildFile ("idVendor"));
        const auto product = readHexId (entry.getFile().getChildFile ("idProduct"));

        if (vendor && product)
            devices.push_back ({ *vendor, *product });
    }

    return devices;
}
