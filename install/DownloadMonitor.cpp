#include "install/DownloadMonitor.h"

#include "install/DownloadProgressText.h"
#include "install/InstallationWorker.h"

void DownloadMonitor::start (const Selection& selection, const juce::File& folder, Callback callback)
{
    std::shared_ptr<DownloadMonitor> monitor (new DownloadMonitor (selection, folder, std::move (callback)));

    // The hold must be in place before the first tick can let go of it.
    monitor->_self = monitor;
    monitor->startTimer (500);
}

DownloadMonitor::DownloadMonitor (Selection selection, const juce::File& folder, Callback callback)
    : _selection (std::move (selection))
    , _url (_selection.url)
    , _tmpDir (folder.getChildFile (_url.getFileName()))
    , _callback (std::move (callback))
{
    juce::Logger::writeToLog ("<DownloadMonitor> Download: " + _selection.url);

    // What is downloaded here gets installed, so it only comes over an authenticated connection.
    if (_selection.url.startsWithIgnoreCase ("https://"))
        _downloadTask = DownloadTask::start (_url, _tmpDir);

    juce::Logger::writeToLog ("<DownloadMonitor> _tmpDir: " + _tmpDir.getFullPathName());
}

DownloadMonitor::~DownloadMonitor()
{
    stopTimer();
}

void DownloadMonitor::timerCallback()
{
    // Read before the error flag: the task sets the error before it finishes, so a transfer seen finished here
    // is never one whose error was set after we looked.
    const auto finished = _downloadTask != nullptr && _downloadTask->isFinished();

    if (_downloadTask == nullptr || _downloadTask->hadError())
    {
        _callback ("Download error");
        finish();
        return;
    }

    if (_resultHandled)
    {
        if (_selection.isEnVelkor || _selection.softwareName == "Sonwick")
            juce::Logger::writeToLog ("<DownloadMonitor::timerCallback> ENvelkor and sonwick no need to click any "
                                      "button, stop timer clock");
        finish();
        return;
    }

    if (finished)
    {
        judgeFinishedDownload();
        return;
    }

    reportProgress();
}

void DownloadMonitor::judgeFinishedDownload()
{
    const auto status = _downloadTask->statusCode();
    const auto isFile = _tmpDir.existsAsFile();
    const auto size = isFile ? _tmpDir.getSize() : (juce::int64) 0;
    _resultHandled = true;

    if (status == 200 && isFile && size > 0)
    {
        _callback ("Downloaded");
        handleDownloadResult (_callback);
        return;
    }

    juce::Logger::writeToLog ("<handleDownloadResult> download failed!");
    juce::Logger::writeToLog ("statuscode: " + juce::String (status));
    juce::Logger::writeToLog (isFile ? "existsAsFile() == true" : "existsAsFile() == false");
    juce::Logger::writeToLog ("filesize: " + juce::String (size));
    _callback ("Download failed");
    finish();
}

void DownloadMonitor::reportProgress()
{
    startTimer (500);

    const auto downloaded = _downloadTask->getLengthDownloaded();
    const auto delta = downloaded - _lastDownloaded;
    _lastDownloaded = downloaded;

    const auto speed = DownloadProgressText::speed (delta);
    const auto percentage = DownloadProgressText::percentage (downloaded, _downloadTask->getTotalLength());

    juce::Logger::writeToLog ("Downloading: " + percentage + "\t\t" + speed);
    _callback (percentage + " " + speed);
}

void DownloadMonitor::handleDownloadResult (Callback& callback)
{
    // The job holds the monitor until the worker is done with it.
    startInstallation (
        { _url, _tmpDir, [self = shared_from_this(), callback] (juce::String word) { callback (word); } });
}

void DownloadMonitor::finish()
{
    stopTimer();

    // Released once this tick has returned, on the message thread. When the program is quitting nothing can be
    // posted any more; the monitor then stays until the process ends rather than vanish under this very tick.
    auto hold = std::make_shared<std::shared_ptr<DownloadMonitor>> (std::move (_self));

    if (! juce::MessageManager::callAsync ([hold] { hold->reset(); }))
        _self = std::move (*hold);
}
