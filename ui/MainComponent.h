#pragma once

#include "app/CustomLookAndFeel.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/DeviceDatabase.h"
#include "catalogue/Selection.h"
#include "install/DownloadMonitor.h"
#include "ui/InterfaceComponent.h"

#include <functional>
#include <optional>
#include <vector>

namespace vorlan
{
/** The window's content: holds the panel, fetches the catalogue at start, polls the USB bus every 500 ms, and
    turns an install click into a download whose reports it shows on the panel. */
class MainComponent : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    /** Finishes the catalogue fetch the program started before making its window, then sets the panel up. */
    explicit MainComponent (std::unique_ptr<CatalogueFetch> catalogueFetch);
    ~MainComponent() override;

    /** The catalogue fetch to hand to the window's content; started as early as possible, so that setting up the
        window's system and the transfers go on side by side. */
    static std::unique_ptr<CatalogueFetch> startCatalogueFetch();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** An accepted install click on the panel: a fresh download folder, then the download. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Starts downloading and installing the selection into folder and returns at once. Every progress text and
        result word is passed to callback, from whichever thread produces it. */
    static void downloadAndInstall (Selection selection, juce::File folder, std::function<void (juce::String)> callback,
                                    DownloadMonitor::ProgressCallback progress = {});

private:
    /** One USB scan; on a change of the maker's devices, the catalogue is read again for them. */
    void timerCallback() override;

    void refreshDeviceCatalogue();

    /** Shows one progress text or result word; runs on the message thread. */
    void updateStatus (const juce::String& text);

    InterfaceComponent _interfaceComponent;
    juce::File _catalogueFile;
    std::optional<Catalogue> _catalogue;
    juce::File _tmpDir;
    juce::StringArray _deviceIds;
    std::vector<DeviceDatabase> _databases;
    juce::StringArray _deviceNames;
    InterfaceComponent::TablesByName _driverTypesByName;
    InterfaceComponent::TablesByName _driverDataByName;
    InterfaceComponent::TextByName _pictureByName;
    InterfaceComponent::TextByName _digestByUrl;
    std::unique_ptr<CustomLookAndFeel> _lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace vorlan
