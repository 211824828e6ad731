#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorlan
{
/** One HTTPS GET written straight into an open file by libcurl, on the calling thread.

    This is what the fetch tool runs; the program itself speaks HTTPS only through that tool (DownloadTask), so
    that neither the TLS library nor what a server sends ever lives in the program's own process.

    Only https is spoken, on the first request and on every redirect (three at most), with the server's
    certificate verified. A transfer ends with an error when it breaks off, when it makes no progress (under
    about 100 bytes/s) for the no-progress time, when it outlasts its overall deadline, or when it brings more
    bytes than its cap. An HTTP error status is not a transfer error: the page is written and the status kept.

    With more than one attempt allowed, a transfer that breaks off is taken up again where it stopped (a Range
    request guarded by If-Range), or from the start when the server cannot or will not resume the same file (a
    whole file, a refused range, or another part than asked for). Only a whole file or the rest of one is resumed,
    never an error page.
    The file's SHA-256 is computed as the bytes arrive, across resumed parts.
*/
class HttpsTransfer
{
public:
    struct Limits
    {
        int noProgressTimeoutMs = 30000;
        int overallTimeoutMs = 0; // 0: none
        int64_t maxBytes = 0;     // 0: no cap
        int attempts = 1;         // how many times a broken transfer is tried in all
        bool sha256 = false;      // compute the file's SHA-256 as the bytes arrive
    };

    /** Told what happens as it happens, on the transferring thread. */
    struct Listener
    {
        virtual ~Listener() = default;

        /** The answer that brings the file: its status, and its whole length (-1 when not announced). */
        virtual void answered (int status, int64_t totalLength) = 0;

        /** The file's length so far; it goes back to 0 when the transfer has to start over. */
        virtual void received (int64_t bytes) = 0;

        /** A broken transfer is about to be tried again; the text says which retry of how many, from which byte
            and why ("1 of 2 from byte 1024: ..."). */
        virtual void retrying (const std::string& text) = 0;
    };

    struct Outcome
    {
        bool failed = false;
        bool reachedServer = false; // false when nothing could be resolved, connected or trusted
        std::string error;          // in libcurl's words; empty after a clean transfer
        std::string sha256;         // lower-case hexadecimal, when the limits asked for it
    };

    /** The part of a file an answer holds, from its Content-Range: bytes start to end (inclusive) of total. */
    struct ContentRange
    {
        int64_t start, end, total;
    };

    /** The transfer writes into fd from its current start; it neither opens nor closes it. */
    HttpsTransfer (std::string url, int fd, const Limits&, Listener&);
    ~HttpsTransfer();

    /** Runs the transfer, with its retries, to its end. */
    Outcome run();

    /** Ends the transfer soon, as an error; from any thread. */
    void cancel();

private:
    int attempt (int64_t offset, std::string& failure);
    bool pauseBeforeRetry (int attemptNumber);
    size_t write (const char* data, size_t size);
    void header (const char* data, size_t size);
    bool startBody();
    bool keepGoing (int64_t receivedThisAnswer);
    void startOver();
    void setAnswer (int status, int64_t length);

    const std::string url;
    const int fd;
    const Limits limits;
    Listener& listener;

    std::atomic<bool> cancelled { false };
    std::mutex lock;
    std::condition_variable cancelledChanged;
    void* multi = nullptr; // curl's multi handle, for waking the transfer when it is cancelled

    // Touched on the transferring thread only.
    void* easy = nullptr; // the running attempt's handle
    int httpStatus = 0;
    int64_t totalLength = -1, downloaded = 0;
    bool reached = false;
    std::string capError; // set when the file grows past its cap

    struct Attempt
    {
        int64_t offset = 0; // where this attempt asked the file to go on
        int status = 0;     // of the answer being received
        bool sawBody = false;
        std::string validator;             // the answer's strong ETag, else its Last-Modified
        std::optional<ContentRange> range; // from Content-Range
        bool rangeUnusable = false;        // a 416, or another part than asked for
    } current;
    std::string validator; // of the last answer that brought bytes: what a resumption asks for
    std::chrono::steady_clock::time_point deadline;
    std::unique_ptr<struct Sha256> hash;
};
} // namespace vorlan
