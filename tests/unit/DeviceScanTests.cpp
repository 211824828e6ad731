/*
 * Tests the USB scan against a fake tree in the shape of /sys/bus/usb/devices. listUsbDevices
 * reads the tree and makerDeviceIds keeps one vendor's product IDs, formatted, sorted and with
 * duplicates merged. isSameDeviceList decides whether a new scan is a change.
 */
#include "devices/DeviceIds.h"

#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
/** A fake /sys/bus/usb/devices: one folder per device with the ID files the kernel writes. */
struct FakeUsbTree
{
    TempFolder folder;

    // A null vendor or product leaves that file out; values get a trailing newline as the kernel
    // writes them.
    void add (const juce::String& name, const char* vendor, const char* product) const
    {
        const auto device = folder / name;
        device.createDirectory();

        if (vendor != nullptr)
            device.getChildFile ("idVendor").replaceWithText (juce::String (vendor) + "\n");
        if (product != nullptr)
            device.getChildFile ("idProduct").replaceWithText (juce::String (product) + "\n");
    }

    // The default vendor matches the "ffff" fixtures; a failed scan gives the marker "scan
    // failed", which no expected list holds.
    juce::StringArray scan (int vendorId = 0xffff) const
    {
        const auto devices = listUsbDevices (folder.get());
        return devices ? makerDeviceIds (*devices, vendorId) : juce::StringArray ("scan failed");
    }
};
} // namespace

TEST (DeviceScan, KeepsTheMakersDevicesSortedAndOnce)
{
    struct Device
    {
        const char* folder;
        const char* vendor;
        const char* product;
    };

    struct Case
    {
        const char* what;
        std::vector<Device> devices;
        juce::StringArray expected;
    };

    // Lowercase "00a1" comes out as "0x00A1", and entries whose IDs do not read as hex numbers
    // ("zz", "") drop out without failing the scan.
    const Case cases[] = {
        { "nothing plugged", {}, {} },
        { "two of one product", { { "1-1", "ffff", "1234" }, { "1-2", "ffff", "1234" } }, { "0x1234" } },
        { "sorted by product", { { "1-1", "ffff", "2000" }, { "1-2", "ffff", "1001" } }, { "0x1001", "0x2000" } },
        { "other vendors ignored", { { "1-1", "046d", "1234" }, { "1-2", "ffff", "00a1" } }, { "0x00A1" } },
        { "missing properties skipped",
          { { "usb1", "ffff", nullptr }, { "1-0:1.0", nullptr, nullptr }, { "1-3", "ffff", "0001" } },
          { "0x0001" } },
        { "garbage IDs skipped", { { "1-1", "zz", "1234" }, { "1-2", "ffff", "" } }, {} },
    };

    for (const auto& c : cases)
    {
        FakeUsbTree tree;
        for (const auto& d : c.devices)
            tree.add (d.folder, d.vendor, d.product);

        EXPECT_EQ (tree.scan(), c.expected) << c.what;
    }
}

TEST (DeviceScan, MissingRootIsAFailedScan)
{
    TempFolder folder;
    EXPECT_FALSE (listUsbDevices (folder / "no-such-bus").has_value());
    // A missing root fails the scan, while an existing empty root succeeds with no devices.
    EXPECT_TRUE (listUsbDevices (folder.get()).has_value());
}

TEST (DeviceScan, DeviceIdsHaveAtLeastFourUpperCaseDigits)
{
    EXPECT_EQ (formatDeviceId (161), "0x00A1");
    EXPECT_EQ (formatDeviceId (0x1234), "0x1234");
    // Four digits is a minimum: 0xABCDE keeps all five.
    EXPECT_EQ (formatDeviceId (0xabcde), "0xABCDE");
}

TEST (DeviceScan, OnlyAnIdenticalNonEmptyListIsNoChange)
{
    const juce::StringArray one { "0x1234" }, two { "0x1001", "0x2000" };

    EXPECT_TRUE (isSameDeviceList (two, two));
    EXPECT_FALSE (isSameDeviceList (one, two));
    EXPECT_FALSE (isSameDeviceList (two, one));
    EXPECT_FALSE (isSameDeviceList ({}, {})) << "no device refreshes on every tick";
}
