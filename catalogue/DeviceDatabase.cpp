/*
 * Loads the drivers and picture of one device from a Catalogue. load checks the catalogue's status
 * and records the system tag. It then passes each entry whose product ID matches the device ID to
 * readEntry, which fills the name, picture, digests, type list and driver lines. Finally,
 * displayData logs them all. Overloads without a tag use getOsTag(), and those taking a file read
 * it through Catalogue::fromFile.
 */
#include "catalogue/DeviceDatabase.h"

#include "catalogue/OsTag.h"

#include "catalogue/LogText.h"
#include "devices/DeviceIds.h"

#include <optional>

namespace
{
/** The product ID a device ID names, or nothing when it is not "0x" and hexadecimal digits. */
std::optional<juce::uint32> productIdOf (const juce::String& deviceId)
{
    const auto digits = deviceId.substring (2);

    // At most eight digits keep the value within 32 bits. "0x1A2b" gives 0x1a2b, while "0X12",
    // "0x" and "12" give nothing.
    if (! deviceId.startsWith ("0x") || digits.isEmpty() || digits.length() > 8 ||
        ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return (juce::uint32) digits.getHexValue64();
}
} // namespace

juce::String DeviceDatabase::deviceIdForPid (const juce::String& pid)
{
    return formatDeviceId ((int) Catalogue::productIdForPid (pid.toRawUTF8()));
}

void DeviceDatabase::load (const Catalogue& catalogue, const juce::String& deviceId)
{
    load (catalogue, deviceId, getOsTag());
}

void DeviceDatabase::load (const juce::File& catalogueFile, const juce::String& deviceId)
{
    load (Catalogue::fromFile (catalogueFile), deviceId);
}

void DeviceDatabase::load (const juce::File& catalogueFile, const juce::String& deviceId, const juce::String& osTag)
{
    load (Catalogue::fromFile (catalogueFile), deviceId, osTag);
}

void DeviceDatabase::load (const Catalogue& catalogue, const juce::String& deviceId, const juce::String& osTag)
{
    if (catalogue.status == Catalogue::Status::missing)
    {
        juce::Logger::writeToLog ("<DeviceDatabase> XML file does not exist!");
        return;
    }

    if (catalogue.status == Catalogue::Status::invalid)
    {
        juce::Logger::writeToLog ("<DeviceDatabase> Invalid XML file or wrong root element!");
        return;
    }

    // Set before any entry is read, since readEntry compares each package's os with it.
    _osTag = osTag;

    // A device ID that does not parse matches no entry, but displayData still logs the empty
    // lists.
    if (const auto productId = productIdOf (deviceId))
        for (const auto& item : catalogue.entries)
            if (item.productId == *productId)
                readEntry (item, catalogue.baseUrl);

    displayData();
}

namespace
{
juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
} // namespace

void DeviceDatabase::readEntry (const CatalogueEntry& item, const juce::String& baseUrl)
{
    auto area = textOf (item.area);

    if (area.isEmpty())
        area = "cn/en";

    // Every matching entry overwrites the name, pictures included, so the last one in the file
    // wins.
    _name = textOf (item.name);

    const auto type = textOf (item.type);
    const auto address = baseUrl + "/" + textOf (item.file);

    if (type == "pic")
    {
        _picture = address;
        return;
    }

    // A substring test: when _language is "cn", the default area "cn/en" passes.
    if (! area.contains (_language))
        return;

    auto os = textOf (item.os);

    if (os != _osTag)
    {
        // A 64-bit Windows runs the 32-bit builds of these two.
        const auto runsWin32Build = (type == "tv7" || type == "sonwick") && os == "win32" && _osTag == "win64";

        if (! runsWin32Build)
            return;

        os = "win64/win32";
    }

    if (! item.sha256.empty())
        _digests.set (address, textOf (item.sha256));

    _driverTypeList.addIfNotAlreadyThere (type);
    _driverData.addIfNotAlreadyThere ("<" + type + os + area + ">" + address);
}

void DeviceDatabase::displayData() const
{
    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _driverTypeList:");

    for (const auto& type : _driverTypeList)
        juce::Logger::writeToLog (escapedForLog (type));

    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _driverData:");

    for (const auto& entry : _driverData)
        juce::Logger::writeToLog (escapedForLog (entry));

    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _picture:\n" + escapedForLog (_picture) + "\n");
}
