#include "catalogue/DownloadTask.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace
{
constexpr long maxRedirects = 3;
constexpr long bufferBytes = 512 * 1024;
constexpr long lowSpeedBytesPerSecond = 100;

void initialiseCurlOnce()
{
    static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
    juce::ignoreUnused (result);
}

/** Opens the target afresh without following a link someone put in its place. */
int createTarget (const juce::File& target)
{
    ::unlink (target.getFullPathName().toRawUTF8());
    return ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}

struct EasyHandle
{
    EasyHandle()
        : handle (curl_easy_init())
    {
    }
    ~EasyHandle() { curl_easy_cleanup (handle); }
    CURL* const handle;
};

struct MultiHandle
{
    MultiHandle()
        : handle (curl_multi_init())
    {
    }
    ~MultiHandle() { curl_multi_cleanup (handle); }
    CURLM* const handle;
};
} // namespace

std::unique_ptr<DownloadTask> DownloadTask::start (const juce::URL& url, const juce::File& target, const Limits& limits,
                                                   std::function<void()> onFinished)
{
    initialiseCurlOnce();
    const auto fd = createTarget (target);

    if (fd < 0)
        return nullptr;

    std::unique_ptr<DownloadTask> task (new DownloadTask (url, fd, limits, std::move (onFinished)));

    try
    {
        task->thread = std::thread ([t = task.get()] { t->run(); });
    }
    catch (const std::system_error& e)
    {
        task->curlError = e.what();
        task->finish (true);
    }

    return task;
}

DownloadTask::DownloadTask (const juce::URL& u, int fileDescriptor, const Limits& l, std::function<void()> done)
    : url (u.toString (true).toStdString())
    , fd (fileDescriptor)
    , limits (l)
    , onFinished (std::move (done))
{
}

DownloadTask::~DownloadTask()
{
    cancel();

    if (thread.joinable())
        thread.join();

    ::close (fd);
}

void DownloadTask::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (lock);

    if (multi != nullptr)
        curl_multi_wakeup (multi);
}

void DownloadTask::waitUntilFinished() const
{
    std::unique_lock<std::mutex> guard (lock);
    finishedChanged.wait (guard, [this] { return finished.load(); });
}

juce::String DownloadTask::errorText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return curlError;
}

size_t DownloadTask::write (const char* data, size_t size)
{
    if (! sawFirstBytes)
        sawFirstBytes = true;

    if (limits.maxBytes > 0 && downloaded + (juce::int64) size > limits.maxBytes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        curlError = "more bytes than the " + std::to_string (limits.maxBytes) + " allowed";
        return 0;
    }

    if (! writeAll (fd, data, size))
        return 0;

    downloaded += (juce::int64) size;
    return size;
}

void DownloadTask::run()
{
    EasyHandle easy;
    MultiHandle multiHandle;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    auto* const curl = easy.handle;

    if (curl == nullptr || multiHandle.handle == nullptr)
    {
        curlError = "libcurl could not be set up";
        return finish (true);
    }

    const auto noProgressSeconds = std::max (1L, (long) (limits.noProgressTimeoutMs + 999) / 1000);

    curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (curl, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_BUFFERSIZE, bufferBytes);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.noProgressTimeoutMs);
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, noProgressSeconds);
    curl_easy_setopt (curl, CURLOPT_ERRORBUFFER, errorBuffer);

    if (limits.overallTimeoutMs > 0)
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, (long) limits.overallTimeoutMs);

    if (limits.maxBytes > 0)
        curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);

    curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (
        curl, CURLOPT_WRITEFUNCTION,
        +[] (char* data, size_t, size_t size, void* self)
        { return static_cast<DownloadTask*> (self)->write (data, size); });

    // Lengths and status become known with the first body bytes; the progress callback sees them first.
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt (
        curl, CURLOPT_XFERINFOFUNCTION,
        +[] (void* self, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) -> int
        {
            auto& task = *static_cast<DownloadTask*> (self);

            if (task.sawFirstBytes && total > 0)
                task.totalLength = (juce::int64) total;

            return task.cancelled ? 1 : 0;
        });

    {
        const std::lock_guard<std::mutex> guard (lock);
        multi = multiHandle.handle;
    }

    curl_multi_add_handle (multiHandle.handle, curl);
    auto result = CURLE_OK;

    for (int running = 1; running > 0;)
    {
        if (curl_multi_perform (multiHandle.handle, &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }

        if (running > 0)
            curl_multi_poll (multiHandle.handle, nullptr, 0, 1000, nullptr);

        if (cancelled)
        {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }

    if (result == CURLE_OK)
    {
        int pending = 0;

        if (const auto* message = curl_multi_info_read (multiHandle.handle, &pending);
            message != nullptr && message->msg == CURLMSG_DONE)
            result = message->data.result;
    }

    long status = 0;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    httpStatus = (int) status;

    curl_off_t length = -1;
    if (curl_easy_getinfo (curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        totalLength = (juce::int64) length;

    curl_off_t handshakeDone = 0;
    curl_easy_getinfo (curl, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
    reached = status > 0 || handshakeDone > 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        multi = nullptr;

        if (result != CURLE_OK && curlError.empty())
            curlError = errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror (result);
    }

    curl_multi_remove_handle (multiHandle.handle, curl);

    const auto truncated = totalLength > 0 && downloaded < totalLength;
    finish (result != CURLE_OK || truncated);
}

void DownloadTask::finish (bool failed)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        error = failed;
        finished = true;
    }

    finishedChanged.notify_all();

    if (onFinished)
        onFinished();
}
