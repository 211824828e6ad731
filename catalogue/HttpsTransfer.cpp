#include "catalogue/HttpsTransfer.h"

#include "catalogue/FileDescriptor.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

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
    static_cast<void> (result);
}

/** Breaks that a second attempt can mend: the connection went, or the server stopped sending. */
bool isWorthRetrying (CURLcode result)
{
    return result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
           result == CURLE_GOT_NOTHING || result == CURLE_OPERATION_TIMEDOUT || result == CURLE_COULDNT_CONNECT;
}

/** The value of a header line with this name (case ignored), blanks and line end trimmed; empty otherwise. */
std::string headerValue (const std::string& line, const char* name)
{
    const auto length = std::char_traits<char>::length (name);

    if (line.size() <= length || ::strncasecmp (line.c_str(), name, length) != 0)
        return {};

    const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto begin = line.begin() + (std::ptrdiff_t) length;
    auto end = line.end();

    while (begin != end && isBlank (*begin))
        ++begin;

    while (end != begin && isBlank (*(end - 1)))
        --end;

    return { begin, end };
}

/** Reads a whole number of plain digits that fits in 63 bits, moving text past it. */
std::optional<int64_t> leadingNumber (std::string_view& text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);

    if (error != std::errc() || end == text.data() || text.front() == '-')
        return std::nullopt;

    text.remove_prefix ((size_t) (end - text.data()));
    return value;
}

/** The part a Content-Range value says an answer holds: "bytes START-END/TOTAL" with START <= END < TOTAL, or
    nothing (an unknown total, another unit, or numbers that do not fit together). */
std::optional<HttpsTransfer::ContentRange> contentRangeOf (std::string_view value)
{
    constexpr std::string_view unit = "bytes ";

    if (value.substr (0, unit.size()) != unit)
        return std::nullopt;

    value.remove_prefix (unit.size());
    const auto start = leadingNumber (value);

    if (! start || value.empty() || value.front() != '-')
        return std::nullopt;

    value.remove_prefix (1);
    const auto end = leadingNumber (value);

    if (! end || value.empty() || value.front() != '/')
        return std::nullopt;

    value.remove_prefix (1);
    const auto total = leadingNumber (value);

    if (! total || ! value.empty() || *start > *end || *end >= *total)
        return std::nullopt;

    return HttpsTransfer::ContentRange { *start, *end, *total };
}

/** A validator is sent back in If-Range, so only one of plain visible text is kept. */
bool isPlainText (const std::string& text)
{
    return std::all_of (text.begin(), text.end(), [] (char c) { return c >= 0x20 && c < 0x7f; });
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

HttpsTransfer::HttpsTransfer (std::string u, int fileDescriptor, const Limits& l, Listener& told)
    : url (std::move (u))
    , fd (fileDescriptor)
    , limits (l)
    , listener (told)
    , hash (std::make_unique<Sha256>())
{
    initialiseCurlOnce();
}

HttpsTransfer::~HttpsTransfer() = default;

void HttpsTransfer::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> guard (lock);

    if (multi != nullptr)
        curl_multi_wakeup (multi);

    cancelledChanged.notify_all();
}

void HttpsTransfer::setAnswer (int status, int64_t length)
{
    if (status == httpStatus && length == totalLength)
        return;

    httpStatus = status;
    totalLength = length;
    listener.answered (status, length);
}

void HttpsTransfer::startOver()
{
    ::ftruncate (fd, 0);
    ::lseek (fd, 0, SEEK_SET);
    downloaded = 0;
    hash->reset();
    listener.received (0);
}

bool HttpsTransfer::startBody()
{
    current.sawBody = true;
    long status = 0;
    curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_RESPONSE_CODE, &status);

    curl_off_t length = -1;
    curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);

    // Only the rest of the same file resumes it: from where it stopped, to its end, of the length it had.
    const auto resumed = current.offset > 0 && status == 206 && current.range &&
                         current.range->start == current.offset && current.range->end == current.range->total - 1 &&
                         (totalLength < 0 || current.range->total == totalLength);

    if (current.offset > 0 && (status == 416 || (status == 206 && ! resumed)))
    {
        // The file is shorter than the part already here, or the server sent another part than asked for: this
        // answer is not written, and the transfer takes the file again from the start.
        current.rangeUnusable = true;
        return false;
    }

    if (current.offset > 0 && ! resumed)
    {
        // The server sent the whole file: take it from the start.
        if (status != 200)
        {
            setAnswer ((int) status, totalLength);
            return false;
        }

        startOver();
    }

    // Together with what came before, a resumed part is the whole file a 200 would have brought.
    const auto wholeLength = length >= 0 ? (int64_t) length + (resumed ? current.offset : 0) : totalLength;
    setAnswer (resumed ? 200 : (int) status, wholeLength);

    // Only a whole file, or the rest of one, may be resumed later: never an error page.
    validator = resumed || status == 200 ? current.validator : std::string();
    return true;
}

void HttpsTransfer::header (const char* data, size_t size)
{
    const std::string line (data, size);

    // Every answer, a redirect's too, begins with its status line.
    if (line.rfind ("HTTP/", 0) == 0)
    {
        const auto space = line.find (' ');
        current.status = space == std::string::npos ? 0 : std::atoi (line.c_str() + space + 1);
        current.validator.clear();
        current.range.reset();
        return;
    }

    if (const auto tag = headerValue (line, "ETag:"); ! tag.empty() && tag.rfind ("W/", 0) != 0)
    {
        if (isPlainText (tag))
            current.validator = tag;
    }
    else if (const auto modified = headerValue (line, "Last-Modified:"); ! modified.empty())
    {
        if (current.validator.empty() && isPlainText (modified))
            current.validator = modified;
    }
    else if (const auto range = headerValue (line, "Content-Range:"); ! range.empty())
    {
        current.range = contentRangeOf (range);
    }
}

size_t HttpsTransfer::write (const char* data, size_t size)
{
    if (! current.sawBody && ! startBody())
        return 0;

    if (limits.maxBytes > 0 && downloaded + (int64_t) size > limits.maxBytes)
    {
        capError = "more bytes than the " + std::to_string (limits.maxBytes) + " allowed";
        return 0;
    }

    if (! writeAll (fd, data, size))
        return 0;

    if (limits.sha256)
        hash->add (data, size);

    downloaded += (int64_t) size;
    listener.received (downloaded);
    return size;
}

int HttpsTransfer::attempt (int64_t offset, std::string& failure)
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
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancel must not wait for a name lookup that is under way (over ten seconds without a resolver).
    curl_easy_setopt (curl, CURLOPT_QUICK_EXIT, 1L);
#endif

    if (limits.overallTimeoutMs > 0)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, std::max (1L, (long) left.count()));
    }

    if (limits.maxBytes > 0)
        curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);

    const auto range = std::to_string (offset) + "-";

    if (offset > 0)
    {
        curl_easy_setopt (curl, CURLOPT_RANGE, range.c_str());
        headers.list = curl_slist_append (headers.list, ("If-Range: " + validator).c_str());
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers.list);
    }

    curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (
        curl, CURLOPT_WRITEFUNCTION,
        +[] (char* data, size_t, size_t size, void* self)
        { return static_cast<HttpsTransfer*> (self)->write (data, size); });
    curl_easy_setopt (curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt (
        curl, CURLOPT_HEADERFUNCTION,
        +[] (char* data, size_t, size_t size, void* self)
        {
            static_cast<HttpsTransfer*> (self)->header (data, size);
            return size;
        });
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt (
        curl, CURLOPT_XFERINFOFUNCTION,
        +[] (void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) -> int
        { return static_cast<HttpsTransfer*> (self)->keepGoing ((int64_t) received) ? 0 : 1; });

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

    // An answer without a body. One that broke off while resuming leaves the file's answer as it was, so that the
    // next attempt can still resume it.
    if (! current.sawBody && (result == CURLE_OK || offset == 0))
    {
        curl_off_t length = -1;
        const auto announced =
            curl_easy_getinfo (curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0;

        // Asked for the rest, the server answered with a whole file that has no body: the file is empty now.
        if (offset > 0 && status == 200 && result == CURLE_OK)
            startOver();

        // A complete answer without a body brought nothing, whatever length came before.
        setAnswer ((int) status, announced ? (int64_t) length : result == CURLE_OK ? 0 : totalLength);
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

    // A range past the end of the file, or another part than asked for: the file changed under us, or the server
    // cannot resume it, so take it again from the start.
    if (offset > 0 && (current.rangeUnusable || (result == CURLE_OK && status == 416)))
    {
        failure = status == 416 ? "the server refused the range" : "the server sent another part than asked for";
        return CURLE_RANGE_ERROR;
    }

    if (result == CURLE_OK && totalLength > 0 && downloaded < totalLength)
    {
        failure = "the body ended before its announced length";
        return CURLE_PARTIAL_FILE;
    }

    return result;
}

bool HttpsTransfer::pauseBeforeRetry (int attemptNumber)
{
    std::unique_lock<std::mutex> guard (lock);
    return ! cancelledChanged.wait_for (guard, std::chrono::milliseconds (500 * attemptNumber),
                                        [this] { return cancelled.load(); });
}

bool HttpsTransfer::keepGoing (int64_t received)
{
    if (cancelled)
        return false;

    // The body of a redirect never reaches the file, so the cap on the file does not see it.
    constexpr int64_t largestRedirectBody = 64 * 1024;
    const auto isRedirect = current.status >= 300 && current.status < 400;

    return ! ((isRedirect && received > largestRedirectBody) || (limits.maxBytes > 0 && received > limits.maxBytes));
}

HttpsTransfer::Outcome HttpsTransfer::run()
{
    // One deadline for all attempts together.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limits.overallTimeoutMs);
    std::string failure;
    auto result = CURLE_OK;
    auto restartedAfterRangeError = false;

    for (int number = 1;; ++number)
    {
        failure.clear();
        const auto offset = validator.empty() ? int64_t { 0 } : downloaded;

        if (offset == 0 && number > 1)
            startOver();

        result = (CURLcode) attempt (offset, failure);

        const auto rangeError = result == CURLE_RANGE_ERROR && ! restartedAfterRangeError;
        restartedAfterRangeError = restartedAfterRangeError || rangeError;

        if (rangeError)
            validator.clear();

        const auto retry = (isWorthRetrying (result) && reached) || rangeError;
        const auto outOfTime = limits.overallTimeoutMs > 0 && std::chrono::steady_clock::now() >= deadline;

        if (result == CURLE_OK || ! retry || number >= limits.attempts || cancelled || outOfTime)
            break;

        const auto next = validator.empty() ? int64_t { 0 } : downloaded;
        listener.retrying (std::to_string (number) + " of " + std::to_string (limits.attempts - 1) + " from byte " +
                           std::to_string (next) + ": " + failure);

        if (! pauseBeforeRetry (number))
            break;
    }

    Outcome outcome;
    outcome.failed = result != CURLE_OK;
    outcome.reachedServer = reached;
    outcome.sha256 = limits.sha256 ? hash->hex() : std::string();

    if (outcome.failed)
        outcome.error = ! capError.empty() ? capError : ! failure.empty() ? failure : curl_easy_strerror (result);

    return outcome;
}
} // namespace vorlan
