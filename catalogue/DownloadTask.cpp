#include "catalogue/DownloadTask.h"

#include "catalogue/FileDescriptor.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace vorlan
{
/** SHA-256 by OpenSSL, restartable when a transfer starts over. */
struct Sha256
{
    Sha256() { reset(); }
    ~Sha256() { EVP_MD_CTX_free (context); }

    void reset() { EVP_DigestInit_ex (context, EVP_sha256(), nullptr); }
    void add (const char* data, size_t size) { EVP_DigestUpdate (context, data, size); }

    std::string hex()
    {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex (context, value, &length);

        static constexpr char digits[] = "0123456789abcdef";
        std::string text;

        for (unsigned int i = 0; i < length; ++i)
            text.append ({ digits[value[i] >> 4], digits[value[i] & 15] });

        return text;
    }

    EVP_MD_CTX* const context = EVP_MD_CTX_new();
};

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
    // Exclusive: whatever someone slips in between the unlink and the open is never written through.
    ::unlink (target.getFullPathName().toRawUTF8());
    return ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

/** Breaks that a second attempt can mend: the connection went, or the server stopped sending. */
bool isWorthRetrying (CURLcode result)
{
    return result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
           result == CURLE_GOT_NOTHING || result == CURLE_OPERATION_TIMEDOUT || result == CURLE_COULDNT_CONNECT;
}

std::string headerValue (const std::string& line, const char* name)
{
    const auto length = std::char_traits<char>::length (name);

    if (line.size() <= length || ! juce::String (line.substr (0, length)).equalsIgnoreCase (name))
        return {};

    return juce::String (line.substr (length)).trim().toStdString();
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

struct HeaderList
{
    ~HeaderList() { curl_slist_free_all (list); }
    curl_slist* list = nullptr;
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
    , hash (std::make_unique<Sha256>())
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

    cancelledChanged.notify_all();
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

juce::String DownloadTask::sha256() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return digest;
}

void DownloadTask::startOver()
{
    ::ftruncate (fd, 0);
    ::lseek (fd, 0, SEEK_SET);
    downloaded = 0;
    hash->reset();
}

bool DownloadTask::startBody()
{
    current.sawBody = true;
    long status = 0;
    curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_RESPONSE_CODE, &status);
    httpStatus = (int) status;

    curl_off_t length = -1;
    curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);

    const auto resumed = current.offset > 0 && status == 206 && current.rangeStart == current.offset;

    if (current.offset > 0 && ! resumed)
    {
        // The server sent the whole file, or another part than asked for: take it from the start.
        if (status != 200)
            return false;

        startOver();
    }

    if (resumed)
        httpStatus = 200; // together with what came before, this is the whole file a 200 would have brought

    if (length >= 0)
        totalLength = (juce::int64) length + (resumed ? current.offset : 0);

    validator = current.validator;
    return true;
}

void DownloadTask::header (const char* data, size_t size)
{
    const std::string line (data, size);

    // Every answer, a redirect's too, begins with its status line.
    if (line.rfind ("HTTP/", 0) == 0)
    {
        const auto space = line.find (' ');
        current.status = space == std::string::npos ? 0 : std::atoi (line.c_str() + space + 1);
        current.validator.clear();
        current.rangeStart = current.rangeTotal = -1;
        return;
    }

    if (const auto tag = headerValue (line, "ETag:"); ! tag.empty() && tag.rfind ("W/", 0) != 0)
        current.validator = tag;
    else if (const auto modified = headerValue (line, "Last-Modified:"); ! modified.empty())
    {
        if (current.validator.empty())
            current.validator = modified;
    }
    else if (const auto range = headerValue (line, "Content-Range:"); range.rfind ("bytes ", 0) == 0)
    {
        current.rangeStart = std::strtoll (range.c_str() + 6, nullptr, 10);
        const auto slash = range.find ('/');
        current.rangeTotal = slash == std::string::npos ? -1 : std::strtoll (range.c_str() + slash + 1, nullptr, 10);
    }
}

size_t DownloadTask::write (const char* data, size_t size)
{
    if (! current.sawBody && ! startBody())
        return 0;

    if (limits.maxBytes > 0 && downloaded + (juce::int64) size > limits.maxBytes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        curlError = "more bytes than the " + std::to_string (limits.maxBytes) + " allowed";
        return 0;
    }

    if (! writeAll (fd, data, size))
        return 0;

    if (limits.sha256)
        hash->add (data, size);
    downloaded += (juce::int64) size;
    return size;
}

int DownloadTask::attempt (juce::int64 offset, std::string& failure)
{
    EasyHandle easyHandle;
    MultiHandle multiHandle;
    HeaderList headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    auto* const curl = easyHandle.handle;

    if (curl == nullptr || multiHandle.handle == nullptr)
    {
        failure = "libcurl could not be set up";
        return CURLE_FAILED_INIT;
    }

    current = Attempt {};
    current.offset = offset;
    easy = curl;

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
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS,
                          std::max (1L, (long) (deadlineMs - juce::Time::getMillisecondCounterHiRes())));

    if (limits.maxBytes > 0)
        curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);

    if (offset > 0)
    {
        const auto range = std::to_string (offset) + "-";
        curl_easy_setopt (curl, CURLOPT_RANGE, range.c_str());
        headers.list = curl_slist_append (headers.list, ("If-Range: " + validator).c_str());
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers.list);
    }

    curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (
        curl, CURLOPT_WRITEFUNCTION,
        +[] (char* data, size_t, size_t size, void* self)
        { return static_cast<DownloadTask*> (self)->write (data, size); });
    curl_easy_setopt (curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt (
        curl, CURLOPT_HEADERFUNCTION,
        +[] (char* data, size_t, size_t size, void* self)
        {
            static_cast<DownloadTask*> (self)->header (data, size);
            return size;
        });
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt (
        curl, CURLOPT_XFERINFOFUNCTION,
        +[] (void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) -> int
        { return static_cast<DownloadTask*> (self)->keepGoing ((juce::int64) received) ? 0 : 1; });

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

    if (! current.sawBody)
    {
        httpStatus = (int) status;
        curl_off_t length = -1;

        if (curl_easy_getinfo (curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            totalLength = (juce::int64) length;
    }

    curl_off_t handshakeDone = 0;
    curl_easy_getinfo (curl, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
    reached = reached || status > 0 || handshakeDone > 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        multi = nullptr;
    }

    if (result != CURLE_OK)
        failure = errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror (result);

    curl_multi_remove_handle (multiHandle.handle, curl);
    easy = nullptr;

    if (result == CURLE_OK && totalLength > 0 && downloaded < totalLength)
    {
        failure = "the body ended before its announced length";
        return CURLE_PARTIAL_FILE;
    }

    // A range past the end of the file: the file changed under us, so take it again from the start.
    if (result == CURLE_OK && offset > 0 && status == 416)
        return CURLE_RANGE_ERROR;

    return result;
}

bool DownloadTask::pauseBeforeRetry (int attemptNumber)
{
    std::unique_lock<std::mutex> guard (lock);
    return ! cancelledChanged.wait_for (guard, std::chrono::milliseconds (500 * attemptNumber),
                                        [this] { return cancelled.load(); });
}

bool DownloadTask::keepGoing (juce::int64 received)
{
    if (cancelled)
        return false;

    // The body of a redirect never reaches the file, so the cap on the file does not see it.
    constexpr juce::int64 largestRedirectBody = 64 * 1024;
    const auto isRedirect = current.status >= 300 && current.status < 400;

    return ! ((isRedirect && received > largestRedirectBody) || (limits.maxBytes > 0 && received > limits.maxBytes));
}

void DownloadTask::run()
{
    // One deadline for all attempts together.
    deadlineMs = juce::Time::getMillisecondCounterHiRes() + limits.overallTimeoutMs;
    std::string failure;
    auto result = CURLE_OK;
    auto restartedAfterRangeError = false;

    for (int number = 1;; ++number)
    {
        failure.clear();
        const auto offset = validator.empty() ? juce::int64 { 0 } : downloaded.load();

        if (offset == 0 && number > 1)
            startOver();

        result = (CURLcode) attempt (offset, failure);

        const auto rangeError = result == CURLE_RANGE_ERROR && ! restartedAfterRangeError;
        restartedAfterRangeError = restartedAfterRangeError || rangeError;

        if (rangeError)
            validator.clear();

        const auto retry = (isWorthRetrying (result) && reached) || rangeError;

        const auto outOfTime = limits.overallTimeoutMs > 0 && juce::Time::getMillisecondCounterHiRes() >= deadlineMs;

        if (result == CURLE_OK || ! retry || number >= limits.attempts || cancelled || outOfTime)
            break;

        const auto next = validator.empty() ? juce::int64 { 0 } : downloaded.load();
        juce::Logger::writeToLog ("<DownloadTask> retry " + juce::String (number) + " of " +
                                  juce::String (limits.attempts - 1) + " from byte " + juce::String (next) + ": " +
                                  juce::String (failure));

        if (! pauseBeforeRetry (number))
            break;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        digest = limits.sha256 ? hash->hex() : std::string();

        if (result != CURLE_OK && curlError.empty())
            curlError = failure.empty() ? curl_easy_strerror (result) : failure;
    }

    finish (result != CURLE_OK);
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
} // namespace vorlan
