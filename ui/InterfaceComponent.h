#pragma once

#include "app/CustomLookAndFeel.h"
#include "ui/DevicePictureLoader.h"
#include "ui/DeviceTables.h"
#include "ui/ProgressBarText.h"
#include "catalogue/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The panel that fills the window: logo, language toggle, device list and picture, one install button per
    offered package, the support line, and during an installation the progress bar and the status text. */
class InterfaceComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::ChangeBroadcaster,
                           public juce::ComboBox::Listener
{
public:
    using TablesByName = DeviceTables::TablesByName;
    using TextByName = DeviceTables::TextByName;

    InterfaceComponent();
    ~InterfaceComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The language toggle and the install buttons. An accepted install click fills the selection and sends a
        change message; while busy, every click is ignored. */
    void buttonClicked (juce::Button*) override;

    /** Shows the device now in the box: its picture, its buttons. */
    void comboBoxChanged (juce::ComboBox*) override;

    /** Takes the connected devices' names and catalogue tables and refills the device list. */
    void updateItems (juce::StringArray names, TablesByName driverTypesByName, TablesByName driverDataByName,
                      TextByName pictureByName);

    /** Rebuilds the install buttons and the support line for the device now in the box. */
    void updateButtons();

    /** The picture of a device, from the picture folder or downloaded into it. */
    juce::Image loadImage (const juce::String& deviceName);

    /** Shows a progress text or result word of the download and installation side. */
    void showStatus (const juce::String& text);

    /** Puts the speed and the time left on the progress bar: bytes so far and the total (-1 when unknown). */
    void showTransferProgress (juce::int64 downloaded, juce::int64 total);

    /** A new download starts: the bar forgets the speed of the last one. */
    void resetTransferProgress();

    /** The choice of the last accepted install click. */
    const Selection& getSelection() const noexcept { return _selection; }

private:
    void setControlsBlocked (bool blocked);
    void showStatusLabel (const juce::String& text);
    void removeStatusLabel();
    void setLanguageImage (const juce::Image& image);
    void clearInstallButtons();
    void addInstallButton (std::unique_ptr<juce::TextButton> button);
    void fillSelection (int index);

    juce::Image _logo;
    juce::Image _languageImage;
    juce::ImageButton _languageButton;
    juce::Label _productLabel;
    juce::ComboBox _deviceBox;
    juce::String _deviceName;
    juce::Image _deviceImage;
    DevicePictureLoader _pictureLoader;
    juce::Label _supportLabel;
    juce::Label _statusLabel;
    juce::Component _buttonStrip;
    juce::Viewport _buttonRow;
    juce::OwnedArray<juce::TextButton> _installButtons;
    int _clickedIndex = -1;
    bool _busy = false;
    juce::StringArray _softwareNames;
    double _progress = 0.0;
    juce::ProgressBar _progressBar { _progress };
    SpeedEstimate _speed;
    juce::StringArray _deviceNames;
    TablesByName _driverTypesByName;
    TablesByName _driverDataByName;
    TextByName _pictureByName;
    juce::String _osTag;
    juce::String _language;
    juce::String _catalogueLanguage;
    Selection _selection;
    juce::StringArray _driverEntries;
    std::unique_ptr<CustomLookAndFeel> _progressLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceComponent)
};
