#include "install/DownloadMonitor.h"

#include "catalogue/LogText.h"
#include "install/DownloadProgressText.h"
#include "install/InstallationWorker.h"
#include "install/PackageCheck.h"
#include "install/PlainName.h"

#include <thread>

namespace vorlan
{
void DownloadMonitor::start (const Selection& selection, const juce::File& folder, Callback callback,
                             ProgressCallback progress)
{
    std::shared_ptr<DownloadMonitor> monitor (new DownloadMonitor (selection, folder, std::move (callback)));
    monitor->_progress = std::move (progress);

    // Everything after this runs on the message thread: a transfer that ends at once is judged there, and the
    // monitor must not be let go of there while this thread is still setting it up (or be destroyed here, under
    // a tick that is running there). When nothing can be posted any more the program is quitting.
    juce::MessageManager::callAsync (
        [monitor]
        {
            // The hold must be in place before the first tick can let go of it.
            monitor->_self = monitor;
            monitor->startTransfer();
            monitor->startTimer (500);
        });
}

void DownloadMonitor::startTransfer()
{
    // What is downloaded here gets installed, so it only comes over an authenticated connection.
    if (! _nameIsPlain || ! _selection.url.startsWithIgnoreCase ("https://"))
        return;

    // The end of the transfer is judged at once on the message thread, not at the next tick.
    auto limits = packageLimits;
    limits.sha256 = _selection.sha256.isNotEmpty();

    _downloadTask = DownloadTask::start (_url, _tmpDir, limits,
                                         [weak = weak_from_this()]
                                         {
                                             juce::MessageManager::callAsync (
                                                 [weak]
                                                 {
                                                     if (const auto monitor = weak.lock())
                                                         monitor->transferEnded();
                                                 });
                                         });
}

DownloadMonitor::DownloadMonitor (Selection selection, const juce::File& folder, Callback callback)
    : _selection (std::move (selection))
    , _url (_selection.url)
    , _tmpDir (folder.getChildFile (_url.getFileName()))
    , _callback (std::move (callback))
{
    juce::Logger::writeToLog ("<DownloadMonitor> Download: " + escapedForLog (_selection.url));

    // The file name comes from the package address; anything but one plain name (such as "~.zip") could aim
    // the download and its unpacking outside the download folder. No task: the first tick sends "Download error".
    const auto fileName = _url.getFileName();
    _nameIsPlain = childWithin (folder, fileName).has_value();

    if (! _nameIsPlain)
        juce::Logger::writeToLog ("<DownloadMonitor> Refused to download, the file name is not a plain name: " +
                                  escapedForLog (fileName.quoted()));

    juce::Logger::writeToLog ("<DownloadMonitor> _tmpDir: " + escapedForLog (_tmpDir.getFullPathName()));
}

DownloadMonitor::~DownloadMonitor()
{
    stopTimer();
}

void DownloadMonitor::timerCallback()
{
    if (_checking)
        return;

    if (_resultHandled)
    {
        if (_selection.isEnVelkor || _selection.softwareName == "Sonwick")
            juce::Logger::writeToLog ("<DownloadMonitor::timerCallback> ENvelkor and sonwick no need to click any "
                                      "button, stop timer clock");
        finish();
        return;
    }

    if (_downloadTask == nullptr || _downloadTask->isFinished())
    {
        judgeEndedTransfer();
        return;
    }

    reportProgress();
}

void DownloadMonitor::transferEnded()
{
    if (! (_finished || _resultHandled || _checking))
        judgeEndedTransfer();
}

void DownloadMonitor::judgeEndedTransfer()
{
    if (_downloadTask == nullptr || _downloadTask->hadError())
    {
        _callback ("Download error");
        finish();
        return;
    }

    judgeFinishedDownload();
}

void DownloadMonitor::judgeFinishedDownload()
{
    const auto status = _downloadTask->statusCode();
    const auto isFile = _tmpDir.existsAsFile();
    const auto size = isFile ? _tmpDir.getSize() : (juce::int64) 0;

    if (status == 200 && isFile && size > 0)
    {
        checkPackage();
        return;
    }

    juce::Logger::writeToLog ("<handleDownloadResult> download failed!");
    juce::Logger::writeToLog ("statuscode: " + juce::String (status));
    juce::Logger::writeToLog (isFile ? "existsAsFile() == true" : "existsAsFile() == false");
    juce::Logger::writeToLog ("filesize: " + juce::String (size));
    _callback ("Download failed");
    finish();
}

void DownloadMonitor::checkPackage()
{
    // Opening an image to check it can take a moment: not on the message thread.
    _checking = true;
    const auto expected = _selection.sha256;
    const auto actual = _downloadTask->sha256();

    try
    {
        std::thread (
            [weak = weak_from_this(), expected, actual, file = _tmpDir, name = _url.getFileName()]
            {
                auto problem = PackageCheck::digestProblem (expected, actual);
                const auto digestFailed = problem.has_value();

                if (! problem)
                    problem = PackageCheck::contentProblem (file, name, InstallEnvironment::forThisProgram().tools);

                juce::MessageManager::callAsync (
                    [weak, problem, digestFailed]
                    {
                        if (const auto monitor = weak.lock())
                            monitor->packageChecked (problem, digestFailed);
                    });
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        packageChecked (juce::String ("the package could not be checked"), false);
    }
}

void DownloadMonitor::packageChecked (const std::optional<juce::String>& problem, bool digestFailed)
{
    _checking = false;

    if (problem.has_value())
    {
        juce::Logger::writeToLog ("<handleDownloadResult> " + *problem);

        // A file that is not the one published is not kept where it could be taken for it.
        if (digestFailed)
            _tmpDir.deleteFile();

        _callback ("Download failed");
        finish();
        return;
    }

    _resultHandled = true;
    _callback ("Downloaded");
    handleDownloadResult (_callback);

    // Exactly one more tick, a full period from now.
    startTimer (500);
}

void DownloadMonitor::reportProgress()
{
    startTimer (500);

    // A transfer that had to start over does not take the bar back.
    const auto downloaded = juce::jmax (_downloadTask->getLengthDownloaded(), _lastDownloaded);
    const auto delta = downloaded - _lastDownloaded;
    _lastDownloaded = downloaded;

    const auto speed = DownloadProgressText::speed (delta);
    const auto percentage = DownloadProgressText::percentage (downloaded, _downloadTask->getTotalLength());

    juce::Logger::writeToLog ("Downloading: " + percentage + "\t\t" + speed);

    if (_progress)
        _progress (downloaded, _downloadTask->getTotalLength());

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
    _finished = true;
    stopTimer();

    // Released once this tick has returned, on the message thread. When the program is quitting nothing can be
    // posted any more; the monitor then stays until the process ends rather than vanish under this very tick.
    auto hold = std::make_shared<std::shared_ptr<DownloadMonitor>> (std::move (_self));

    if (! juce::MessageManager::callAsync ([hold] { hold->reset(); }))
        _self = std::move (*hold);
}
} // namespace vorlan
