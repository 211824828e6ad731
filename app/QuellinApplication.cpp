#include "app/QuellinApplication.h"

#include "app/FileLogger.h"
#include "app/SystemFolders.h"
#include "ui/MainComponent.h"

QuellinApplication::QuellinApplication() = default;

const juce::String QuellinApplication::getApplicationName()
{
    return "Vorlan " VORLAN_VERSION;
}

const juce::String QuellinApplication::getApplicationVersion()
{
    return VORLAN_VERSION;
}

bool QuellinApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void QuellinApplication::initialise (const juce::String&)
{
    const auto banner = FileLogger::makeStartBanner (juce::Time::getCurrentTime());

    // Lives until the process ends: see shutdown.
    juce::Logger::setCurrentLogger (new FileLogger (SystemFolders::logFile(), banner));

    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void QuellinApplication::shutdown()
{
    // The logger is detached but not deleted: an installation thread may be inside it right now, and the
    // process ends in a moment anyway.
    juce::Logger::setCurrentLogger (nullptr);

    mainWindow = nullptr;
}

void QuellinApplication::anotherInstanceStarted (const juce::String&) {}

void QuellinApplication::systemRequestedQuit()
{
    quit();
}

QuellinApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (
          name,
          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          DocumentWindow::allButtons,
          false)
{
    // The window reaches the desktop only when it is complete: on Linux, switching to the native title bar
    // maps a window already on the desktop, which would show it while the catalogue is still being fetched.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

void QuellinApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
