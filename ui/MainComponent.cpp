/*
 * Owns the panel and feeds it. Every 500 ms, timerCallback scans the USB bus. When the maker's
 * device ids change, refreshDeviceCatalogue reads the catalogue file once, loads one
 * DeviceDatabase per id and passes the merged tables to the panel. The panel's change message
 * reaches changeListenerCallback, which adds the package digest to the selection and starts a
 * detached download thread; text reports return through callAsync to updateStatus, and byte counts
 * go straight to the panel.
 */
#include "ui/MainComponent.h"

#include "app/SystemFolders.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/DownloadServer.h"
#include "catalogue/LogText.h"
#include "devices/DeviceIds.h"
#include "install/DownloadMonitor.h"
#include "install/WorkerThreads.h"
#include "ui/DeviceTables.h"
#include "ui/StatusText.h"

#include <thread>

namespace vorlan
{
MainComponent::MainComponent (std::unique_ptr<CatalogueFetch> catalogueFetch)
    : _catalogueFile (catalogueFetch->file())
{
    // _catalogueFile is taken from the fetch before finish; the fetch object itself is released
    // when the constructor returns.
    catalogueFetch->finish();
    addAndMakeVisible (_interfaceComponent);
    _interfaceComponent.addChangeListener (this);

    _lookAndFeel = std::make_unique<CustomLookAndFeel>();
    // Every component without its own look-and-feel draws with this one.
    juce::LookAndFeel::setDefaultLookAndFeel (_lookAndFeel.get());

    setSize (600, 400);
    startTimer (500);

    // The first scan runs as soon as the message loop starts, which is right after the window is shown, so the
    // devices do not wait for the first tick.
    juce::MessageManager::callAsync (
        [self = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (self != nullptr)
                self->timerCallback();
        });
}

MainComponent::~MainComponent()
{
    _interfaceComponent.removeChangeListener (this);
    // The downloaded catalogue is kept only for this run.
    _catalogueFile.deleteFile();

    // An installation still unpacking into the folder would re-create it: stop the workers first, for a while.
    WorkerThreads::forInstallations().cancelAndWait (std::chrono::seconds (10));

    // A default File means no install click ever made a download folder.
    if (_tmpDir != juce::File())
        _tmpDir.deleteRecursively();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MainComponent::resized()
{
    _interfaceComponent.setBounds (getLocalBounds());
}

std::unique_ptr<CatalogueFetch> MainComponent::startCatalogueFetch()
{
    return std::make_unique<CatalogueFetch> (DownloadServer::catalogueUrl(),
                                             SystemFolders::temporaryFolder().getChildFile ("list.xml"),
                                             DownloadServer::catalogueKey());
}

void MainComponent::timerCallback()
{
    const auto devices = listUsbDevices();
    // A failed scan yields an empty list, treated the same as no devices connected.
    const auto fresh = devices ? makerDeviceIds (*devices) : juce::StringArray();

    // An unchanged list leaves the panel alone, so most ticks end here.
    if (isSameDeviceList (fresh, _deviceIds))
        return;

    _deviceIds = fresh;
    _databases.clear();
    refreshDeviceCatalogue();
}

void MainComponent::refreshDeviceCatalogue()
{
    if (! _deviceIds.isEmpty())
        juce::Logger::writeToLog ("\n\n\n");

    // The file does not change during a run: read it once, at the first device that needs it.
    if (! _deviceIds.isEmpty() && ! _catalogue.has_value())
        _catalogue = Catalogue::fromFile (_catalogueFile);

    for (const auto& deviceId : _deviceIds)
    {
        juce::Logger::writeToLog ("<MainComponent> got:" + deviceId);
        DeviceDatabase database;
        // Safe to dereference, because inside this loop the list is non-empty and _catalogue was
        // set above.
        database.load (*_catalogue, deviceId);
        _databases.push_back (std::move (database));
    }

    auto tables = DeviceTables::fromDatabases (_databases);
    _deviceNames = std::move (tables.names);
    _driverTypesByName = std::move (tables.driverTypesByName);
    _driverDataByName = std::move (tables.driverDataByName);
    _pictureByName = std::move (tables.pictureByName);
    _digestByUrl = std::move (tables.digestByUrl);

    // The panel receives copies; _digestByUrl stays here for changeListenerCallback.
    _interfaceComponent.updateItems (_deviceNames, _driverTypesByName, _driverDataByName, _pictureByName);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &_interfaceComponent)
        return;

    auto selection = _interfaceComponent.getSelection();
    // A url that is not in the map yields an empty digest, and operator[] adds it as a key.
    selection.sha256 = _digestByUrl[selection.url];
    juce::Logger::writeToLog ("<MainComponent::changeListenerCallback> selection: " +
                              escapedForLog (selection.deviceName + " " + selection.softwareName + " " +
                                             selection.catalogueLanguage + " " + selection.language + " " +
                                             selection.url));

    // Each click gets a new folder named by a fresh Uuid. A failed creation is only logged, and
    // the download still starts.
    _tmpDir = SystemFolders::temporaryFolder().getChildFile (juce::Uuid().toString());

    if (_tmpDir.createDirectory().failed())
        juce::Logger::writeToLog ("create tmpDir failed!");

    // Reports may arrive after this component is gone (a quit during an installation); they are dropped then.
    juce::Component::SafePointer<MainComponent> self (this);
    _interfaceComponent.resetTransferProgress();

    downloadAndInstall (
        selection, _tmpDir,
        [self] (juce::String text)
        {
            // Reports come from whichever thread produces them, so they are moved to the message
            // thread, where the SafePointer is checked.
            juce::MessageManager::callAsync (
                [self, text]
                {
                    if (self != nullptr)
                        self->updateStatus (text);
                });
        },
        // Ticks run on the message thread already.
        [self] (juce::int64 downloaded, juce::int64 total)
        {
            if (self != nullptr)
                self->_interfaceComponent.showTransferProgress (downloaded, total);
        });
}

void MainComponent::downloadAndInstall (Selection selection, juce::File folder,
                                        std::function<void (juce::String)> callback,
                                        DownloadMonitor::ProgressCallback progress)
{
    // A plain detached thread: it only creates the monitor, which then owns itself.
    try
    {
        // The thread is detached, so the call returns at once. If the thread cannot start,
        // std::thread throws system_error, and the failure is reported as the result word
        // "Download error".
        std::thread (
            [selection, folder, callback, progress]
            {
                DownloadMonitor::start (
                    selection, folder, [callback] (juce::String text) { callback (text); }, progress);
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        juce::Logger::writeToLog ("<MainComponent::downloadAndInstall> cannot start the download");
        callback ("Download error");
    }
}

void MainComponent::updateStatus (const juce::String& text)
{
    _interfaceComponent.showStatus (text);

    // A text is written to the log only when StatusText gives it a non-empty log line.
    if (const auto line = StatusText::logLine (text); line.isNotEmpty())
        juce::Logger::writeToLog (line);
}
} // namespace vorlan
