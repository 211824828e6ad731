// The floor for the start-up, memory and idle benchmarks: an empty 600 by 400 JUCE window with a native title bar,
// linked from the same framework objects as the program, doing nothing else.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class BareWindow : public juce::DocumentWindow
{
public:
    explicit BareWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colours::white, DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setSize (600, 400);
        setResizable (true, true);
        centreWithSize (getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<BareWindow> (getApplicationName()); }
    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)
