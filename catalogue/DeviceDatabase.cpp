#include "catalogue/DeviceDatabase.h"

#include "catalogue/OsTag.h"

#include <cstdlib>

juce::String DeviceDatabase::deviceIdForPid (const juce::String& pid)
{
    // atoi's reading (decimal, stops at the first other character) without its undefined overflow.
    const auto value = (juce::uint32) (int) std::strtol (pid.toRawUTF8(), nullptr, 10);
    return juce::String::formatted ("0x%04X", value);
}

void DeviceDatabase::load (const juce::File& catalogueFile, const juce::String& deviceId)
{
    load (catalogueFile, deviceId, getOsTag());
}

void DeviceDatabase::load (const juce::File& catalogueFile, const juce::String& deviceId, const juce::String& osTag)
{
    if (! catalogueFile.existsAsFile())
    {
        juce::Logger::writeToLog ("<DeviceDatabase> XML file does not exist!");
        return;
    }

    const auto root = juce::parseXML (catalogueFile);

    if (root == nullptr || ! root->hasTagName ("list"))
    {
        juce::Logger::writeToLog ("<DeviceDatabase> Invalid XML file or wrong root element!");
        return;
    }

    const auto baseUrl = root->getStringAttribute ("driverBaseUrlCN");
    _osTag = osTag;

    for (const auto* item : root->getChildIterator())
        if (item->hasTagName ("item") && deviceIdForPid (item->getStringAttribute ("pid")) == deviceId)
            readEntry (*item, baseUrl);

    displayData();
}

void DeviceDatabase::readEntry (const juce::XmlElement& item, const juce::String& baseUrl)
{
    auto area = item.getStringAttribute ("area");

    if (area.isEmpty())
        area = "cn/en";

    _name = item.getStringAttribute ("name");

    const auto type = item.getStringAttribute ("type");
    const auto address = baseUrl + "/" + item.getStringAttribute ("file");

    if (type == "pic")
    {
        _picture = address;
        return;
    }

    if (! area.contains (_language))
        return;

    auto os = item.getStringAttribute ("os");

    if (os != _osTag)
    {
        // A 64-bit Windows runs the 32-bit builds of these two.
        const auto runsWin32Build = (type == "tv7" || type == "sonwick") && os == "win32" && _osTag == "win64";

        if (! runsWin32Build)
            return;

        os = "win64/win32";
    }

    _driverTypeList.addIfNotAlreadyThere (type);
    _driverData.addIfNotAlreadyThere ("<" + type + os + area + ">" + address);
}

void DeviceDatabase::displayData() const
{
    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _driverTypeList:");

    for (const auto& type : _driverTypeList)
        juce::Logger::writeToLog (type);

    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _driverData:");

    for (const auto& entry : _driverData)
        juce::Logger::writeToLog (entry);

    juce::Logger::writeToLog ("\n<DeviceDatabase::displayData> _picture:\n" + _picture + "\n");
}
