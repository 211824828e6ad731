#pragma once

#include "catalogue/DeviceDatabase.h"

#include <unordered_map>
#include <vector>

namespace vorlan
{
/** What the panel is told about the connected devices: their names, and per name the software type codes, the
    driver entries and the picture address. Devices that share a name share one entry; the later device wins. A
    device the catalogue does not know contributes the empty name. */
struct DeviceTables
{
    using TablesByName = std::unordered_map<juce::String, juce::StringArray>;
    using TextByName = std::unordered_map<juce::String, juce::String>;

    juce::StringArray names;
    TablesByName driverTypesByName;
    TablesByName driverDataByName;
    TextByName pictureByName;
    TextByName digestByUrl; // by package address as the panel writes it into a selection

    static DeviceTables fromDatabases (const std::vector<DeviceDatabase>& databases);
};
} // namespace vorlan
