#include "devices/UsbDeviceList.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/usb/IOUSBLib.h>

namespace
{
/** A property of a registry entry as a signed 32-bit number, or nothing when the entry lacks it. */
std::optional<int> readNumber (io_registry_entry_t device, CFStringRef key)
{
    const auto property = IORegistryEntrySearchCFProperty (device, kIOServicePlane, key, kCFAllocatorDefault,
                                                           kIORegistryIterateRecursively);

    if (property == nullptr)
        return std::nullopt;

    SInt32 value = 0;
    const auto isNumber = CFGetTypeID (property) == CFNumberGetTypeID() &&
                          CFNumberGetValue ((CFNumberRef) property, kCFNumberSInt32Type, &value);
    CFRelease (property);

    return isNumber ? std::optional<int> (value) : std::nullopt;
}
} // namespace

juce::File defaultUsbDeviceRoot()
{
    return {};
}

// The registry is the system's own; the root argument only matters for the Linux listing.
std::optional<std::vector<UsbId>> listUsbDevices (const juce::File&)
{
    const auto matching = IOServiceMatching ("IOUSBDevice");

    if (matching == nullptr)
        return std::nullopt;

    io_iterator_t iterator = 0;

    // The call takes over the matching dictionary.
    if (IOServiceGetMatchingServices (kIOMasterPortDefault, matching, &iterator) != KERN_SUCCESS)
        return std::nullopt;

    std::vector<UsbId> devices;

    while (const auto device = IOIteratorNext (iterator))
    {
        const auto vendor = readNumber (device, CFSTR ("idVendor"));
        const auto product = readNumber (device, CFSTR ("idProduct"));

        if (vendor && product)
            devices.push_back ({ *vendor, *product });

        IOObjectRelease (device);
    }

    IOObjectRelease (iterator);
    return devices;
}
