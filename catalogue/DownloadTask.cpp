/*
 * Runs one download: creates the target file, starts the fetch tool on it and follows the tool's
 * report lines on a thread of its own. The tool's standard input is kept as control, and cancel
 * closes it. follow reads reports until the pipe closes and take turns each line into state.
 * finish then records the outcome under the mutex, wakes waiters and calls onFinished. The
 * destructor cancels, joins the thread and only then closes the file.
 */
#include "catalogue/DownloadTask.h"

#include "catalogue/FetchTool.h"
#include "catalogue/FetchToolProtocol.h"
#include "catalogue/LogText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vorlan
{
namespace
{
namespace Protocol = FetchToolProtocol;

/** Opens the target afresh without following a link someone put in its place. */
int createTarget (const juce::File& target)
{
    // Exclusive: whatever someone slips in between the unlink and the open is never written through.
    ::unlink (target.getFullPathName().toRawUTF8());
    return ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}
} // namespace

std::unique_ptr<DownloadTask> DownloadTask::start (const juce::URL& url, const juce::File& target, const Limits& limits,
                                                   std::function<void()> onFinished)
{
    // A target that cannot be created is the only case that yields nullptr; every later failure
    // still returns a task that is already finished.
    const auto fd = createTarget (target);

    if (fd < 0)
        return nullptr;

    std::unique_ptr<DownloadTask> task (new DownloadTask (fd, std::move (onFinished)));
    auto running = FetchTool::startTransfer (
        url.toString (true).toStdString(), fd,
        { limits.noProgressTimeoutMs, limits.overallTimeoutMs, limits.maxBytes, limits.attempts, limits.sha256 });

    if (! running)
    {
        // errno is read here, as startTransfer left it, before the log call can change it.
        task->toolError = "the fetch tool could not be started: " + std::string (std::strerror (errno));
        // Not reaching any server would otherwise look like being offline.
        juce::Logger::writeToLog ("<DownloadTask> " + task->toolError);
        // Here finish, and so onFinished, runs on the caller's thread before start has returned
        // the task.
        task->finish (true);
        return task;
    }

    // Kept under the task so cancel can close it; the report end goes to the thread.
    task->control = std::move (running->control);

    try
    {
        // The thread holds a raw pointer to the task; the destructor joins it before any member
        // goes.
        task->thread =
            std::thread ([t = task.get(), pid = running->pid, reports = std::move (running->reports)]() mutable
                         { t->follow (pid, std::move (reports)); });
    }
    catch (const std::system_error& e)
    {
        // Closing control asks the tool to stop, so waiting for it need not last a whole transfer.
        task->control = FileDescriptor();
        FetchTool::waitFor (running->pid);
        task->toolError = e.what();
        task->finish (true);
    }

    return task;
}

DownloadTask::DownloadTask (int fileDescriptor, std::function<void()> done)
    : fd (fileDescriptor)
    , onFinished (std::move (done))
{
}

DownloadTask::~DownloadTask()
{
    // Cancelling first makes the tool exit, so follow's read ends and the join returns; fd is
    // closed only after the thread is gone.
    cancel();

    if (thread.joinable())
        thread.join();

    ::close (fd);
}

void DownloadTask::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    control = FileDescriptor();
}

void DownloadTask::waitUntilFinished() const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate reads finished, which finish sets under this same lock, so a notify cannot
    // slip between the check and the wait.
    finishedChanged.wait (guard, [this] { return finished.load(); });
}

juce::String DownloadTask::errorText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return toolError;
}

juce::String DownloadTask::sha256() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return digest;
}

void DownloadTask::follow (int pid, FileDescriptor reports)
{
    std::string pending;
    char buffer[4096];

    for (;;)
    {
        // The loop ends when the tool's output closes (read gives 0) or on any read error other
        // than an interruption.
        const auto got = ::read (reports.get(), buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        pending.append (buffer, (size_t) got);

        // Only complete lines are taken: with "received 10\nrec" pending, "received 10" goes to
        // take and "rec" waits for the next read.
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            // Error texts can carry a server's bytes (a host name, a certificate's name).
            const auto line = textFromBytes (pending.data(), newline);
            pending.erase (0, newline + 1);
            take (line);
        }
    }

    // The tool is reaped only after its reports end. Its end line decides failure; without one the
    // task fails with the exit status in the error text.
    const auto status = FetchTool::waitFor (pid);
    auto failed = true;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (endedOk.has_value())
            failed = ! *endedOk;
        else
            toolError = "the fetch tool ended without a result (status " + std::to_string (status) + ")";
    }

    // Exit statuses 0 and 1 are not logged; anything higher, including 128 plus a signal, writes
    // the error text.
    if (status > 1)
        juce::Logger::writeToLog ("<DownloadTask> " + errorText());

    finish (failed);
}

void DownloadTask::take (const juce::String& line)
{
    const auto word = line.upToFirstOccurrenceOf (" ", false, false);
    const auto value = line.fromFirstOccurrenceOf (" ", false, false);

    if (word == Protocol::answer)
    {
        // The value is "STATUS LENGTH"; getIntValue reads the leading number, so "200 5120" gives
        // status 200 and length 5120.
        httpStatus = value.getIntValue();
        totalLength = value.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    }
    else if (word == Protocol::received)
    {
        downloaded = value.getLargeIntValue();
    }
    else if (word == Protocol::reached)
    {
        reached = true;
    }
    else if (word == Protocol::retry)
    {
        juce::Logger::writeToLog ("<DownloadTask> " + line);
    }
    else
    {
        // The string fields are read by errorText and sha256 from other threads, so they need the
        // lock, which the atomics above do not. Any word not known here is ignored.
        const std::lock_guard<std::mutex> guard (lock);

        if (word == Protocol::digest)
            digest = value.toStdString();
        else if (word == Protocol::error)
            toolError = value.toStdString();
        else if (word == Protocol::end)
            endedOk = value == "ok";
    }
}

void DownloadTask::finish (bool failed)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // error is set before finished under the lock, so anyone who sees finished also sees the
        // right error.
        error = failed;
        finished = true;
    }

    finishedChanged.notify_all();

    // Called outside the lock, usually on follow's thread.
    if (onFinished)
        onFinished();
}
} // namespace vorlan
