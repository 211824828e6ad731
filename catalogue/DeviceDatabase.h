#pragma once

#include "catalogue/Catalogue.h"
#include "catalogue/DefaultLanguage.h"

#include <juce_core/juce_core.h>

/** The catalogue data of one device on the running system: its name, the software offered for it and the
    address of its picture. A plain value; a failed read leaves it empty. */
class DeviceDatabase
{
public:
    /** Takes from the catalogue what applies to the device ID ("0x" and at least four upper-case hex digits),
        keeping the package entries for the catalogue language and this system, then writes the content to the
        log. A missing or invalid catalogue is logged and leaves the model empty. */
    void load (const Catalogue& catalogue, const juce::String& deviceId);

    /** The same, for a given OS tag instead of the running system's. */
    void load (const Catalogue& catalogue, const juce::String& deviceId, const juce::String& osTag);

    /** Reads catalogueFile and loads from it: for one device only, as everything else reads the file once. */
    void load (const juce::File& catalogueFile, const juce::String& deviceId);
    void load (const juce::File& catalogueFile, const juce::String& deviceId, const juce::String& osTag);

    /** Writes the type codes, driver entries and picture address to the log. */
    void displayData() const;

    const juce::String& getName() const noexcept { return _name; }
    const juce::StringArray& getDriverTypeList() const noexcept { return _driverTypeList; }
    const juce::StringArray& getDriverData() const noexcept { return _driverData; }
    const juce::String& getPicture() const noexcept { return _picture; }

    /** The digests the catalogue gives for the accepted packages, by download address. Not part of the dump. */
    const juce::StringPairArray& getDigests() const noexcept { return _digests; }

    /** The device ID a catalogue pid stands for: decimal as atoi reads it, written as formatDeviceId writes it. */
    static juce::String deviceIdForPid (const juce::String& pid);

private:
    void readEntry (const CatalogueEntry& item, const juce::String& baseUrl);

    juce::String _osTag;
    juce::String _name;
    juce::StringArray _driverTypeList;
    juce::StringArray _driverData;
    juce::String _picture;
    juce::StringPairArray _digests { false };
    juce::String _language { defaultLanguage() };
};
