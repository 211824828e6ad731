#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vorlan
{
/** The vendor and product ID of one connected USB device. */
struct UsbId
{
    int vendorId = 0;
    int productId = 0;
};

/** The folder the system lists USB devices in (Linux: /sys/bus/usb/devices). */
juce::File defaultUsbDeviceRoot();

/** Lists the connected USB devices that have both IDs, or nothing when the device registry cannot be read.
    On Linux the registry is the sysfs folder given; each device folder holds idVendor and idProduct files. */
std::optional<std::vector<UsbId>> listUsbDevices (const juce::File& root = defaultUsbDeviceRoot());
} // namespace vorlan
