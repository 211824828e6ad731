// vorlan-fetch: the program's one way to the network. It runs one HTTPS transfer into a file the program opened for
// it, or checks the catalogue's signature, so that the TLS library and whatever a server sends stay out of the
// program's own process (and out of its memory once the transfer is over).

#include "catalogue/Ed25519.h"
#include "catalogue/FetchToolProtocol.h"
#include "catalogue/FileDescriptor.h"
#include "catalogue/HttpsTransfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

using namespace vorlan;
namespace Protocol = FetchToolProtocol;

namespace
{
constexpr int ok = 0, failed = 1, badUsage = 2;

std::optional<long long> number (const char* text)
{
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtoll (text, &end, 10);

    if (errno != 0 || end == text || *end != 0)
        return std::nullopt;

    return value;
}

/** Writes report lines to standard output; when the program has gone, the transfer is cancelled. */
class Reporter : public HttpsTransfer::Listener
{
public:
    void watch (HttpsTransfer& t) { transfer = &t; }

    void line (const char* word, const std::string& value = {})
    {
        auto text = std::string (word) + (value.empty() ? "" : " ") + value;
        // One line each, and nothing a terminal or the log would act on.
        std::replace_if (
            text.begin(), text.end(), [] (unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
        text += '\n';

        if (! writeAll (STDOUT_FILENO, text.data(), text.size()) && transfer != nullptr)
            transfer->cancel();
    }

    void answered (int status, int64_t totalLength) override
    {
        line (Protocol::answer, std::to_string (status) + " " + std::to_string (totalLength));
    }

    void received (int64_t bytes) override
    {
        latest = bytes;
        const auto now = std::chrono::steady_clock::now();

        // A line per write would be a line per few kilobytes; the program shows progress far less often.
        if (bytes == 0 || now - lastReport >= std::chrono::milliseconds (Protocol::receivedIntervalMs))
            flushReceived (now);
    }

    void retrying (const std::string& text) override { line (Protocol::retry, text); }

    void flushReceived (std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        if (latest == reported)
            return;

        line (Protocol::received, std::to_string (latest));
        reported = latest;
        lastReport = now;
    }

private:
    HttpsTransfer* transfer = nullptr;
    int64_t latest = 0, reported = 0;
    std::chrono::steady_clock::time_point lastReport;
};

int get (char** args)
{
    const auto noProgress = number (args[0]), overall = number (args[1]), maxBytes = number (args[2]),
               attempts = number (args[3]), sha256 = number (args[4]);

    if (! noProgress || ! overall || ! maxBytes || ! attempts || ! sha256 ||
        ::fcntl (Protocol::targetDescriptor, F_GETFD) < 0)
        return badUsage;

    const HttpsTransfer::Limits limits { (int) *noProgress, (int) *overall, (int64_t) *maxBytes, (int) *attempts,
                                         *sha256 != 0 };
    Reporter reporter;
    HttpsTransfer transfer (args[5], Protocol::targetDescriptor, limits, reporter);
    reporter.watch (transfer);

    // The program closes our standard input to cancel, and it closes too when the program is gone.
    std::thread (
        [&transfer]
        {
            char byte = 0;
            while (::read (STDIN_FILENO, &byte, 1) < 0 && errno == EINTR)
            {
            }
            transfer.cancel();
        })
        .detach();

    const auto outcome = transfer.run();
    reporter.flushReceived();

    if (outcome.reachedServer)
        reporter.line (Protocol::reached);

    if (! outcome.sha256.empty())
        reporter.line (Protocol::digest, outcome.sha256);

    if (! outcome.error.empty())
        reporter.line (Protocol::error, outcome.error);

    reporter.line (Protocol::end, outcome.failed ? "failed" : "ok");
    std::_Exit (outcome.failed ? failed : ok); // the watching thread is still reading
}

std::optional<std::string> contentsOf (const char* path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return std::nullopt;

    return std::string (std::istreambuf_iterator<char> (in), {});
}

int verify (char** args)
{
    // Started while the files are still on their way, so that loading this tool and setting up OpenSSL (taking
    // the key) are done by the time they are complete: the program then writes a byte to our input. An input that
    // closes first is a check called off. The program is waited for even with a key OpenSSL does not take.
    const auto keyTaken = Ed25519::isPublicKey (args[0]);
    char go = 0;
    auto got = ::read (STDIN_FILENO, &go, 1);

    while (got < 0 && errno == EINTR)
        got = ::read (STDIN_FILENO, &go, 1);

    if (got != 1 || ! keyTaken)
        return failed;

    const auto message = contentsOf (args[1]), signature = contentsOf (args[2]);
    return message && signature && Ed25519::verifies (*message, *signature, args[0]) ? ok : failed;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);

    if (argc == 8 && std::strcmp (argv[1], Protocol::get) == 0)
        return get (argv + 2);

    if (argc == 5 && std::strcmp (argv[1], Protocol::verify) == 0)
        return verify (argv + 2);

    std::cerr << "usage: vorlan-fetch get NO_PROGRESS_MS OVERALL_MS MAX_BYTES ATTEMPTS SHA256 URL  (file on fd 3)\n"
                 "       vorlan-fetch verify PUBLIC_KEY FILE SIGNATURE_FILE\n";
    return badUsage;
}
