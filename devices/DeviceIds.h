#pragma once

#include "devices/UsbDeviceList.h"

namespace vorlan
{
/** The maker's USB vendor ID, supplied by the build. */
constexpr int makerVendorId = VORLAN_VENDOR_ID;

/** "0x" and the product ID in upper-case hexadecimal, at least four digits: 161 gives "0x00A1". */
juce::String formatDeviceId (int productId);

/** The device IDs of the maker's devices among those listed: each once, sorted ascending. */
juce::StringArray makerDeviceIds (const std::vector<UsbId>& devices, int vendorId = makerVendorId);

/** True when a fresh scan shows the same devices as the last one. An empty scan never counts as unchanged, so
    the panel is refreshed on every tick while no device is connected. */
bool isSameDeviceList (const juce::StringArray& fresh, const juce::StringArray& previous);
} // namespace vorlan
