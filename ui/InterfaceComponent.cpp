/*
 * Builds the installer panel and keeps it in step with the device tables that MainComponent pushes
 * through updateItems. A device chosen in the box leads to comboBoxChanged, which loads its
 * picture and calls updateButtons to make one button per software type that has a driver entry for
 * this OS. The entries, display names and buttons share one index. An install click fills the
 * selection, broadcasts a change and sets _busy, which turns away clicks until showStatus receives
 * a result word; meanwhile the progress bar and the status label take turns in the same spot.
 */
#include "ui/InterfaceComponent.h"

#include "app/SystemFolders.h"
#include "catalogue/DefaultLanguage.h"
#include "catalogue/OsTag.h"
#include "catalogue/SoftwareType.h"
#include "ui/DevicePicture.h"
#include "ui/PanelImages.h"
#include "ui/PanelTexts.h"
#include "ui/StatusText.h"

#include <algorithm>

namespace vorlan
{
namespace
{
// Buttons are 120 wide and start every 140, leaving 20 between them; the extra 10 of height under
// the 30-high buttons holds the horizontal scroll bar.
constexpr int buttonRowX = 40;
constexpr int buttonRowY = 290;
constexpr int buttonSpacing = 140;
constexpr int buttonWidth = 120;
constexpr int buttonHeight = 30;
constexpr int buttonRowScrollBarThickness = 10;
} // namespace

InterfaceComponent::InterfaceComponent()
    : _logo (PanelImages::logo())
    , _osTag (getOsTag())
    , _language (defaultLanguage())
    , _catalogueLanguage (defaultLanguage())
{
    // The progress bar, and the install buttons when the language is not English, use this
    // look-and-feel instead of the window default.
    _progressLookAndFeel = std::make_unique<CustomLookAndFeel>();
    _progressBar.setLookAndFeel (_progressLookAndFeel.get());

    setLanguageImage (PanelImages::toggleFor (_language));
    _languageButton.addListener (this);
    addAndMakeVisible (_languageButton);

    _productLabel.setJustificationType (juce::Justification::centred);
    _productLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (_productLabel);

    _deviceBox.addListener (this);
    addAndMakeVisible (_deviceBox);

    _supportLabel.setJustificationType (juce::Justification::left);
    _supportLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    _supportLabel.setFont (juce::Font ("Arial", 16.0f, juce::Font::plain));
    addAndMakeVisible (_supportLabel);

    // Configured here but added only when a status is shown; the progress bar likewise appears
    // only during a progress report.
    _statusLabel.setJustificationType (juce::Justification::left);
    _statusLabel.setColour (juce::Label::textColourId, juce::Colours::black);

    // The install buttons sit in one row that scrolls sideways once it is wider than the window: four fit, and
    // a device may offer more.
    _buttonRow.setViewedComponent (&_buttonStrip, false);
    _buttonRow.setScrollBarsShown (false, true);
    _buttonRow.setScrollBarThickness (buttonRowScrollBarThickness);
    addAndMakeVisible (_buttonRow);
}

InterfaceComponent::~InterfaceComponent()
{
    // _progressLookAndFeel is the last member, so it is destroyed first; every component still
    // using it is detached here, because JUCE expects a look-and-feel to outlive its users.
    clearInstallButtons();
    _progressBar.setLookAndFeel (nullptr);
    _languageButton.removeListener (this);
    _deviceBox.removeListener (this);
}

void InterfaceComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    if (_logo.isValid())
        g.drawImageAt (_logo, 10, 5);

    if (_deviceImage.isValid())
    {
        const auto w = _deviceImage.getWidth();
        const auto h = _deviceImage.getHeight();
        // Fits the picture to 280 wide and keeps its aspect ratio: a 560×400 image gives w/h = 1.4
        // and a height of 280 / 1.4 = 200, drawn at (310, 60).
        const auto scaledHeight = (int) (280.0f / ((float) w / (float) h));
        g.drawImage (_deviceImage, 310, 60, 280, scaledHeight, 0, 0, w, h);
    }
}

void InterfaceComponent::resized()
{
    _languageButton.setBounds (getWidth() - 40, 0, 40, 30);
    _productLabel.setBounds (30, 60, 80, 30);
    _supportLabel.setBounds (30, 250, 540, 30);
    _deviceBox.setBounds (110, 60, 200, 30);
    _progressBar.setBounds (20, 350, 560, 30);
    _statusLabel.setBounds (30, 350, 580, 30);
    // The row runs from x = 40 to the right edge, which is 560 wide in the 600-wide window; jmax
    // keeps the width at 0 in a window narrower than 40.
    _buttonRow.setBounds (buttonRowX, buttonRowY, juce::jmax (0, getWidth() - buttonRowX),
                          buttonHeight + buttonRowScrollBarThickness);

    // The label text depends on _language, so the language toggle calls resized to refresh it.
    _productLabel.setText (PanelTexts::productLabel (_language), juce::dontSendNotification);
}

void InterfaceComponent::updateItems (juce::StringArray names, TablesByName driverTypesByName,
                                      TablesByName driverDataByName, TextByName pictureByName)
{
    // A picture still on its way belongs to the old list; cancelling it stops it from replacing
    // the new choice's picture.
    _pictureLoader.cancel();
    _deviceNames = std::move (names);
    _driverTypesByName = std::move (driverTypesByName);
    _driverDataByName = std::move (driverDataByName);
    _pictureByName = std::move (pictureByName);

    removeStatusLabel();
    // With asynchronous notification, comboBoxChanged runs on a later turn of the message loop
    // rather than inside this call.
    _deviceBox.clear (juce::sendNotificationAsync);

    if (! _deviceNames.isEmpty())
    {
        // Item ids are k + 1 because a ComboBox id of 0 means no item; since empty names are
        // skipped, the ids can have gaps, so names {"", "A"} give A the id 2.
        for (int k = 0; k < _deviceNames.size(); ++k)
        {
            juce::Logger::writeToLog ("<InterfaceComponent::updateItems> combobox update item: " + _deviceNames[k]);

            // The box keeps no item for an empty name (a device the catalogue does not know).
            if (_deviceNames[k].isNotEmpty())
                _deviceBox.addItem (_deviceNames[k], k + 1);
        }

        // Uses the id of the first item actually added, since id 1 is missing when the first name
        // is empty; 0 selects nothing when every name was empty.
        const auto firstId = _deviceBox.getNumItems() > 0 ? _deviceBox.getItemId (0) : 0;
        _deviceBox.setSelectedId (firstId, juce::sendNotificationAsync);
    }
    else
    {
        // Re-adding the box brings it in front of the other children. The buttons are rebuilt
        // directly: the empty text has no types, so the row empties and the support line is chosen
        // for no buttons and no devices.
        removeChildComponent (&_deviceBox);
        addAndMakeVisible (_deviceBox);
        updateButtons();
    }
}

void InterfaceComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &_deviceBox)
        return;

    // fillSelection reads _deviceName later. The picture is either the cached one or a null image
    // until the loader delivers it.
    _deviceName = _deviceBox.getText();
    _deviceImage = loadImage (_deviceName);
    removeStatusLabel();
    updateButtons();

    // Another device's row starts at its first button; a rebuild for the same device keeps the row where it was.
    _buttonRow.setViewPosition (0, 0);
    repaint();
}

void InterfaceComponent::updateButtons()
{
    const auto name = _deviceBox.getText();
    clearInstallButtons();

    // unordered_map operator[] inserts an empty list for a name without tables, so such a name
    // simply gets no buttons.
    const auto& types = _driverTypesByName[name];
    const auto& entries = _driverDataByName[name];

    for (const auto& type : types)
    {
        juce::Logger::writeToLog ("<InterfaceComponent::updateButtons> looking for: " + type + " " + _osTag);

        // The first entry that contains both the type code and this OS's tag wins. A type with no
        // such entry gets no button and adds nothing to the three parallel lists.
        const auto* entry =
            std::find_if (entries.begin(), entries.end(),
                          [&] (const juce::String& e) { return e.contains (type) && e.contains (_osTag); });

        if (entry == entries.end())
            continue;

        juce::Logger::writeToLog ("<InterfaceComponent::updateButtons> found: " + *entry);
        // _driverEntries, _softwareNames and _installButtons grow together, so fillSelection finds
        // a button's entry and display name by its index.
        _driverEntries.add (*entry);

        auto button = std::make_unique<juce::TextButton> (type);
        const auto displayName = convertSoftwareType (type);
        _softwareNames.add (displayName);

        if (! PanelTexts::isEnglish (_language))
            button->setLookAndFeel (_progressLookAndFeel.get());

        button->setButtonText (PanelTexts::installButton (type, displayName, _language));
        addInstallButton (std::move (button));
    }

    // The strip is 140 n - 20 wide for n buttons: 3 give 400, while 5 give 680, which is wider
    // than a 560 row, so the viewport scrolls; 0 buttons give -20, clamped to 0.
    _buttonStrip.setSize (juce::jmax (0, buttonSpacing * _installButtons.size() - (buttonSpacing - buttonWidth)),
                          buttonHeight);

    _supportLabel.setText (PanelTexts::supportLine (! _installButtons.isEmpty(), ! _deviceNames.isEmpty(), _language),
                           juce::dontSendNotification);
}

void InterfaceComponent::buttonClicked (juce::Button* button)
{
    // setControlsBlocked only covers the toggle and the device box, so the install buttons rely on
    // this flag while an installation runs.
    if (_busy)
        return;

    if (button == &_languageButton)
    {
        removeStatusLabel();
        juce::Logger::writeToLog ("<InterfaceComponent::buttonClicked> clicked switch language button\n\n\n");
        // English switches to "cn" and any other language to "en"; resized refreshes the product
        // label and updateButtons relabels the buttons.
        _language = PanelTexts::isEnglish (_language) ? "cn" : "en";
        setLanguageImage (PanelImages::toggleFor (_language));
        resized();
        updateButtons();
        return;
    }

    // Only install buttons are in _installButtons; any other button gives -1 and is ignored.
    const auto index = _installButtons.indexOf (dynamic_cast<juce::TextButton*> (button));

    if (index < 0)
        return;

    // The selection is filled before the change message, which JUCE delivers asynchronously;
    // MainComponent then reads it through getSelection. _busy stays set until showStatus handles a
    // result word.
    _busy = true;
    juce::Logger::writeToLog ("<InterfaceComponent::buttonClicked> click button:" + button->getButtonText());
    fillSelection (index);
    sendChangeMessage();

    button->setEnabled (false);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    // Kept so that progress reports can grey this button again.
    _clickedIndex = index;
    setControlsBlocked (true);
}

void InterfaceComponent::fillSelection (int index)
{
    const auto& entry = _driverEntries[index];
    // The address is what follows the first ">", or the whole entry when there is none:
    // "pkg>files/a b.zip" gives "files/a b.zip" and the url "files/a%20b.zip", the key form that
    // digestByUrl uses.
    auto address = entry.contains (">") ? entry.substring (entry.indexOf (">") + 1) : entry;

    _selection.deviceName = _deviceName;
    _selection.softwareName = _softwareNames[index];
    _selection.catalogueLanguage = _catalogueLanguage;
    _selection.language = _language;
    _selection.url = address.replace (" ", "%20");
    _selection.isEnVelkor = entry.contains ("velkor") && _catalogueLanguage == "en";
}

juce::Image InterfaceComponent::loadImage (const juce::String& deviceName)
{
    const auto address = _pictureByName[deviceName];
    const auto folder = SystemFolders::pictureFolder();

    // Whatever was on its way belongs to the previous choice.
    _pictureLoader.cancel();

    // A cached picture returns at once. Otherwise the image arrives through the callback, and the
    // SafePointer drops it if the panel is already gone.
    if (auto cached = cachedDevicePicture (address, folder))
        return *cached;

    // A download can take seconds: the panel shows no picture until it arrives, and keeps answering meanwhile.
    _pictureLoader.load (address, folder,
                         [self = juce::Component::SafePointer<InterfaceComponent> (this)] (juce::Image image)
                         {
                             if (self != nullptr)
                             {
                                 self->_deviceImage = std::move (image);
                                 self->repaint();
                             }
                         });
    return {};
}

void InterfaceComponent::showStatus (const juce::String& text)
{
    const auto kind = StatusText::classify (text);

    if (kind == StatusText::Kind::progress)
    {
        // The bar holds _progress by reference, so assigning it moves the bar.
        _progress = StatusText::progressOf (text);
        setControlsBlocked (true);

        // OwnedArray's operator[] gives nullptr for an out-of-range index, such as -1 before any
        // click, so no button is touched then.
        if (auto* button = _installButtons[_clickedIndex])
        {
            button->setEnabled (false);
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        }

        // The bar and the status label overlap at y = 350, so only one of them is a child at a
        // time.
        removeStatusLabel();
        addAndMakeVisible (_progressBar);
        return;
    }

    const auto message = StatusText::message (kind, _selection.softwareName, _language);

    // A finished download only swaps the bar for the label; unlike every other result word, it
    // leaves the controls blocked.
    if (kind == StatusText::Kind::downloaded)
    {
        _statusLabel.setText (message, juce::dontSendNotification);
        removeChildComponent (&_progressBar);
        addAndMakeVisible (_statusLabel);
    }
    else
    {
        setControlsBlocked (false);

        // After a failure every button is offered again; after a success the installed one stays greyed.
        if (kind == StatusText::Kind::installError || kind == StatusText::Kind::otherError)
            updateButtons();

        showStatusLabel (message);
    }

    // Every result word, the downloaded one included, fills the bar and clears _busy, so install
    // clicks are accepted again.
    _progress = 1.0;
    _busy = false;
}

void InterfaceComponent::showTransferProgress (juce::int64 downloaded, juce::int64 total)
{
    // Samples are timed in seconds from the high-resolution millisecond counter; _speed turns them
    // into the rate shown in the text.
    _speed.add (juce::Time::getMillisecondCounterHiRes() / 1000.0, downloaded);
    _progressBar.setTextToDisplay (progressBarText (downloaded, total, _speed.bytesPerSecond(), _language));
}

void InterfaceComponent::resetTransferProgress()
{
    // Clears the speed samples and returns the bar to a plain percentage, so the new download's
    // rate is not mixed with the last one.
    _speed.reset();
    _progressBar.setTextToDisplay ({});
    _progressBar.setPercentageDisplay (true);
}

void InterfaceComponent::setControlsBlocked (bool blocked)
{
    // With both flags false, the toggle and the box, children included, ignore the mouse.
    _languageButton.setInterceptsMouseClicks (! blocked, ! blocked);
    _deviceBox.setInterceptsMouseClicks (! blocked, ! blocked);
}

void InterfaceComponent::showStatusLabel (const juce::String& text)
{
    addAndMakeVisible (_statusLabel);
    _statusLabel.setText (text, juce::dontSendNotification);
}

void InterfaceComponent::removeStatusLabel()
{
    if (_statusLabel.getParentComponent() == this)
        removeChildComponent (&_statusLabel);
}

void InterfaceComponent::setLanguageImage (const juce::Image& image)
{
    _languageImage = image;
    // The same image serves the normal, hover and pressed states, rescaled to the button's bounds
    // with its proportions kept.
    _languageButton.setImages (false, true, true, _languageImage, 1.0f, juce::Colours::transparentBlack, _languageImage,
                               1.0f, juce::Colours::transparentBlack, _languageImage, 1.0f,
                               juce::Colours::transparentBlack, 0.0f);
}

void InterfaceComponent::addInstallButton (std::unique_ptr<juce::TextButton> button)
{
    // Button i lies at x = 40 + 140 i on the panel while the row is not scrolled.
    const auto index = _installButtons.size();
    button->setBounds (buttonSpacing * index, 0, buttonWidth, buttonHeight);
    button->addListener (this);
    _buttonStrip.addAndMakeVisible (button.get());
    _installButtons.add (std::move (button));
}

void InterfaceComponent::clearInstallButtons()
{
    for (auto* button : _installButtons)
    {
        // Each button is detached from _progressLookAndFeel and from this listener before clear
        // deletes it. The three parallel lists are emptied together so their indices stay matched.
        button->setLookAndFeel (nullptr);
        button->removeListener (this);
    }

    _installButtons.clear();
    _softwareNames.clear();
    _driverEntries.clear();
}
} // namespace vorlan
