#include "app/QuellinApplication.h"

#include "app/FileLogger.h"
#include "app/SystemFolders.h"
#include "ui/MainComponent.h"

namespace vorlan
{
namespace
{
/** The run-time logger, made once per process and kept until the process exits: shutdown only detaches it, since a
    worker thread may still be inside it then. Held by a static, it is never taken for a leak. */
FileLogger& processLogger (const juce::String& banner)
{
    static FileLogger logger (SystemFolders::logFile(), banner);
    return logger;
}
} // namespace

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

    juce::Logger::setCurrentLogger (&processLogger (banner));

    // The catalogue's transfers run while the window system is set up; the window waits for them.
    auto catalogueFetch = MainComponent::startCatalogueFetch();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::move (catalogueFetch));
}

void QuellinApplication::shutdown()
{
    // Detached, not deleted: see processLogger.
    juce::Logger::setCurrentLogger (nullptr);

    mainWindow = nullptr;
}

void QuellinApplication::anotherInstanceStarted (const juce::String&) {}

void QuellinApplication::systemRequestedQuit()
{
    quit();
}

QuellinApplication::MainWindow::MainWindow (const juce::String& name, std::unique_ptr<CatalogueFetch> catalogueFetch)
    : DocumentWindow (
          name,
          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          DocumentWindow::allButtons, false)
{
    // The window reaches the desktop only when it is complete: on Linux, switching to the native title bar
    // maps a window already on the desktop, which would show it while the catalogue is still being fetched.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (std::move (catalogueFetch)), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

void QuellinApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace vorlan
