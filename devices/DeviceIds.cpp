/*
 * Turns a USB scan into ID strings for one vendor's devices, each once and in ascending order, and
 * compares two such lists, where an empty fresh list never counts as unchanged.
 */
#include "devices/DeviceIds.h"

namespace vorlan
{
juce::String formatDeviceId (int productId)
{
    return juce::String::formatted ("0x%04X", productId);
}

juce::StringArray makerDeviceIds (const std::vector<UsbId>& devices, int vendorId)
{
    juce::StringArray ids;

    for (const auto& device : devices)
        if (device.vendorId == vendorId)
            ids.addIfNotAlreadyThere (formatDeviceId (device.productId));

    ids.sort (false);
    return ids;
}

bool isSameDeviceList (const juce::StringArray& fresh, const juce::StringArray& previous)
{
    return ! fresh.isEmpty() && fresh == previous;
}
} // namespace vorlan
