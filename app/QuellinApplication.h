#pragma once

#include "catalogue/CatalogueFetch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The application object: installs the run-time log, opens the one window and tears both down at quit. */
class QuellinApplication : public juce::JUCEApplication
{
public:
    QuellinApplication();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The program's only window; its content is the main component. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        /** Shown once the catalogue fetch has finished and the content is complete. */
        MainWindow (const juce::String& name, std::unique_ptr<CatalogueFetch> catalogueFetch);

        /** Quits at once, also in the middle of a download or installation. */
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace vorlan
