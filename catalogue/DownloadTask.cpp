#include "catalogue/DownloadTask.h"

std::unique_ptr<DownloadTask> DownloadTask::start (const juce::URL& url, const juce::File& target,
                                                   int noProgressTimeoutMs)
{
    target.deleteFile();

    auto output = target.createOutputStream();

    if (output == nullptr)
        return nullptr;

    auto stream = std::make_unique<juce::WebInputStream> (url, false);
    stream->withConnectionTimeout (noProgressTimeoutMs);

    // With curl a refused or silent connection still "connects", but without any HTTP answer.
    if (! stream->connect (nullptr) || stream->getStatusCode() == 0)
    {
        output.reset();
        target.deleteFile();
        return nullptr;
    }

    std::unique_ptr<DownloadTask> task (new DownloadTask (std::move (stream), std::move (output)));
    task->startThread();
    return task;
}

DownloadTask::DownloadTask (std::unique_ptr<juce::WebInputStream> s, std::unique_ptr<juce::FileOutputStream> out)
    : juce::Thread ("Download")
    , stream (std::move (s))
    , output (std::move (out))
    , httpStatus (stream->getStatusCode())
    , totalLength (stream->getTotalLength())
{
}

DownloadTask::~DownloadTask()
{
    signalThreadShouldExit();
    stream->cancel();
    stopThread (10000);
}

void DownloadTask::waitUntilFinished (int pollIntervalMs) const
{
    while (! isFinished())
        juce::Thread::sleep (pollIntervalMs);
}

void DownloadTask::run()
{
    constexpr int bufferSize = 0x8000;
    juce::HeapBlock<char> buffer (bufferSize);

    while (! (stream->isExhausted() || stream->isError() || threadShouldExit()))
    {
        const auto remaining = totalLength < 0 ? (juce::int64) bufferSize : totalLength - downloaded;

        if (remaining <= 0)
            break;

        const auto actual = stream->read (buffer.get(), (int) juce::jmin ((juce::int64) bufferSize, remaining));

        if (actual < 0 || threadShouldExit() || stream->isError())
            break;

        if (! output->write (buffer.get(), (size_t) actual))
        {
            error = true;
            break;
        }

        downloaded += actual;

        if (downloaded == totalLength)
            break;
    }

    output->flush();
    const auto writeFailed = output->getStatus().failed();
    output.reset();

    // A body shorter than the announced length is a broken transfer, not a small file.
    const auto truncated = totalLength > 0 && downloaded < totalLength;

    if (writeFailed || truncated || threadShouldExit() || stream->isError())
        error = true;

    finished = true;
}
