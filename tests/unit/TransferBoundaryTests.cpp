/*
 * Tests the limits on downloads and picture fetches. Every hop must stay on HTTPS, deadlines and
 * byte caps end transfers, a cancel ends a fetch, and only the latest picture request is
 * delivered, on the message thread. PlainPort is a listening loopback socket that never accepts on
 * its own. After the cases, wasContacted accepts once without blocking to learn whether a
 * non-HTTPS request reached it. TestServer supplies the HTTPS side with scripted redirects and
 * slow or silent answers.
 */
#include "catalogue/FileFetch.h"
#include "ui/DevicePicture.h"
#include "ui/DevicePictureLoader.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestData.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** A plain TCP port on loopback that accepts nothing itself, so a test can tell whether anyone connected. */
class PlainPort
{
public:
    // The socket was already created, non-blocking, by the field initialiser before this body
    // runs. A zero port in the address lets bind pick a free one, and getsockname reads the chosen
    // port back into address.
    PlainPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (fd, 8);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
        number = ntohs (address.sin_port);
    }

    ~PlainPort() { ::close (fd); }

    int port() const { return number; }

    /** True when a connection has arrived (the kernel completes it even though nobody accepts). */
    bool wasContacted() const
    {
        // The socket is non-blocking, so accept returns -1 at once when nothing is queued instead
        // of waiting. One queued connection is enough for the yes or no answer.
        const auto client = ::accept (fd, nullptr, nullptr);

        if (client < 0)
            return false;

        ::close (client);
        return true;
    }

private:
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int number = 0;
};

// With the overall deadline and the byte cap left at zero, the checks below treat both as unset.
// Only the first field is limited here.
constexpr DownloadTask::Limits shortLimits { 2000, 0, 0 };
} // namespace

TEST (TransferBoundary, EveryRedirectHopMustStayOnHttps)
{
    TestServer server;
    PlainPort plain;
    const auto plainPort = juce::String (plain.port());
    server.put ("real.bin", patternBytes (5000));

    struct Case
    {
        const char* path;
        juce::String location; // where the server redirects it; empty: no redirect
        bool fetched;
    };

    // Each non-HTTPS hop targets the plain port, so any hop that was followed shows up in
    // wasContacted. loop.bin redirects to itself. chain.bin passes through chain2, chain3 and
    // chain4 before it reaches real.bin.
    const Case cases[] = {
        { "https.bin", "https://localhost:{port}/real.bin", true },
        { "http.bin", "http://127.0.0.1:" + plainPort + "/real.bin", false },
        { "ftp.bin", "ftp://127.0.0.1:" + plainPort + "/real.bin", false },
        { "gopher.bin", "gopher://127.0.0.1:" + plainPort + "/_INFO", false },
        { "file.bin", "file:///etc/hosts", false },
        { "loop.bin", "https://localhost:{port}/loop.bin", false },
        { "chain.bin", "https://localhost:{port}/chain2.bin", false }, // four hops: one too many
    };

    server.setBehaviour ("chain2.bin", juce::JSON::parse (R"({"redirect": "https://localhost:{port}/chain3.bin"})"));
    server.setBehaviour ("chain3.bin", juce::JSON::parse (R"({"redirect": "https://localhost:{port}/chain4.bin"})"));
    server.setBehaviour ("chain4.bin", juce::JSON::parse (R"({"redirect": "https://localhost:{port}/real.bin"})"));

    for (const auto& c : cases)
    {
        // The juce::var takes a reference-counted hold on the new object, so no delete is needed.
        // setBehaviour keeps the entry under the case's path.
        auto* redirect = new juce::DynamicObject();
        redirect->setProperty ("redirect", c.location);
        server.setBehaviour (c.path, juce::var (redirect));
    }

    for (const auto& c : cases)
    {
        // Each case gets a fresh folder, so a file left by one case can never satisfy the size
        // check of the next.
        TempFolder folder;
        const auto target = folder / "download";
        auto task = DownloadTask::start (server.url (c.path), target, shortLimits);
        ASSERT_NE (task, nullptr);
        task->waitUntilFinished();

        EXPECT_EQ (! task->hadError(), c.fetched) << c.path << ": " << task->errorText();
        EXPECT_EQ (target.getSize() == 5000, c.fetched) << c.path;
        EXPECT_FALSE (target.loadFileAsString().contains ("localhost")) << c.path; // nothing of /etc/hosts
    }

    // Checked once after all cases: a connection from any http, ftp or gopher hop would still be
    // waiting in the listening socket's queue.
    EXPECT_FALSE (plain.wasContacted());
}

TEST (TransferBoundary, PicturesAreFetchedOnlyOverHttps)
{
    PlainPort plain;
    const auto port = juce::String (plain.port());
    // Local files, including the endless /dev/zero, and several non-HTTPS schemes aimed at the
    // plain port. None of them may be opened.
    const juce::String addresses[] = {
        "file:///dev/zero",
        "file:///etc/hosts",
        "gopher://127.0.0.1:" + port + "/_PING",
        "http://127.0.0.1:" + port + "/p.png",
        "ftp://127.0.0.1:" + port + "/p.png",
        "dict://127.0.0.1:" + port + "/d",
    };

    for (const auto& address : addresses)
    {
        TempFolder cache;
        LogCapture capture;
        EXPECT_FALSE (loadDevicePicture (address, cache.get(), shortLimits).isValid()) << address;
        // A refused address must leave the cache folder completely empty, with no partial or
        // temporary file.
        EXPECT_EQ (cache.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << address;
    }

    EXPECT_FALSE (plain.wasContacted());
}

TEST (TransferBoundary, DeadlinesAndCapsEndTransfersThatWouldNotEnd)
{
    TestServer server;
    server.put ("trickle.bin", patternBytes (100000));
    server.setBehaviour ("trickle.bin", juce::JSON::parse (R"({"slow": 300})"));
    server.put ("silent.bin", patternBytes (100));
    server.setBehaviour ("silent.bin", "silent");
    server.put ("big.bin", patternBytes (300000));
    server.put ("bignolength.bin", patternBytes (300000));
    server.setBehaviour ("bignolength.bin", "nolength");

    struct Case
    {
        const char* path;
        DownloadTask::Limits limits;
        bool error;
        bool reached;
    };

    // In the exact-cap case, a 300000-byte file with a 300000 cap must succeed, so a size equal to
    // the cap is allowed. The last case adds a fourth field of 3 and still has to end within the
    // same 3000 ms plus slack.
    const Case cases[] = {
        { "trickle.bin", { 2000, 3000, 0 }, true, true },       // steady but slow: the overall deadline
        { "silent.bin", { 2000, 0, 0 }, true, true },           // connected, never answers
        { "big.bin", { 2000, 0, 100000 }, true, true },         // announced too large
        { "bignolength.bin", { 2000, 0, 100000 }, true, true }, // found too large while arriving
        { "big.bin", { 2000, 10000, 300000 }, false, true },    // exactly the cap
        { "trickle.bin", { 2000, 3000, 0, 3 }, true, true },    // one deadline for all attempts
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto started = juce::Time::getMillisecondCounter();
        auto task = DownloadTask::start (server.url (c.path), folder / "x", c.limits);
        ASSERT_NE (task, nullptr);
        task->waitUntilFinished();
        // getMillisecondCounter is an unsigned 32-bit value, so this subtraction gives the elapsed
        // time even if the counter wraps between the two reads.
        const auto took = juce::Time::getMillisecondCounter() - started;

        EXPECT_EQ (task->hadError(), c.error) << c.path << ": " << task->errorText();
        EXPECT_EQ (task->reachedServer(), c.reached) << c.path;
        // With no cap, the bound is 300000 bytes, the largest file served here. For time, trickle
        // with 3000 ms must end in under 3000 + 2500 = 5500 ms, and cases with no deadline must
        // end under 15 s.
        EXPECT_LE (task->getLengthDownloaded(), c.limits.maxBytes > 0 ? c.limits.maxBytes : 300000) << c.path;
        // Ends near its deadline, not when the server gives up (the trickle alone would take minutes).
        EXPECT_LT (took, c.limits.overallTimeoutMs > 0 ? (juce::uint32) c.limits.overallTimeoutMs + 2500 : 15000u)
            << c.path;
    }
}

TEST (TransferBoundary, ACancelledFetchEndsAtOnce)
{
    TestServer server;
    server.put ("trickle.bin", patternBytes (100000));
    server.setBehaviour ("trickle.bin", juce::JSON::parse (R"({"slow": 300})"));

    TempFolder folder;
    // The thread writes result and the main thread reads it only after join, so it needs no
    // atomic. done is read before join, so it is atomic.
    FetchCancellation cancellation;
    std::atomic<bool> done { false };
    FileFetchResult result {};

    std::thread fetch (
        [&]
        {
            result = fetchFileInto (server.url ("trickle.bin"), folder / "temp", folder / "final", shortLimits,
                                    &cancellation);
            done = true;
        });

    // After 700 ms the trickle must still be arriving, so the cancel below lands in the middle of
    // the transfer, not after it ends.
    juce::Thread::sleep (700);
    EXPECT_FALSE (done.load());
    cancellation.cancel();
    fetch.join();

    EXPECT_EQ (result, FileFetchResult::failed);
    // A cancelled fetch must not leave a file under the final name.
    EXPECT_FALSE ((folder / "final").exists());
}

TEST (TransferBoundary, APictureArrivesOnTheMessageThreadUnlessSuperseded)
{
    TestServer server;
    server.put ("pics/slow.png", patternBytes (3000));
    server.setBehaviour ("pics/slow.png", juce::JSON::parse (R"({"slow": 1000})"));
    // d1.png is a real 30 by 10 PNG encoded here, so a successful delivery records a width of 30.
    server.put ("pics/d1.png",
                []
                {
                    juce::Image image (juce::Image::ARGB, 30, 10, true);
                    juce::MemoryOutputStream out;
                    juce::PNGImageFormat().writeImageToStream (image, out);
                    return out.getMemoryBlock();
                }());

    TempFolder cache;
    juce::StringArray delivered;
    // Builds one callback per request, tagged with a name. Each callback checks that it runs on
    // the message thread and records "name:width".
    const auto onLoaded = [&] (const juce::String& name)
    {
        return [&, name] (juce::Image image)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            delivered.add (name + ":" + juce::String (image.getWidth()));
        };
    };

    {
        DevicePictureLoader loader;
        loader.load (server.url ("pics/slow.png").toString (false), cache.get(), onLoaded ("slow"));
        // Dispatches for 300 ms so the slow request is under way before a newer one replaces it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        // A new choice wins over the slow one still arriving.
        loader.load (server.url ("pics/d1.png").toString (false), cache.get(), onLoaded ("d1"));
        // Dispatches in 50 ms slices until a picture is delivered or 10 s have passed.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (delivered.isEmpty() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // Issued just before the scope closes, so destroying the loader is the only thing that
        // ends this request.
        loader.load (server.url ("pics/slow.png").toString (false), cache.get(), onLoaded ("slow again"));
    } // the loader ends with a download under way: it stops, and nothing more arrives

    // A further half second of dispatching gives any stray callback time to run. Only d1 may have
    // arrived, and neither slow request may have left slow.png in the cache.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_EQ (delivered, juce::StringArray ("d1:30"));
    EXPECT_FALSE (cache.get().getChildFile ("slow.png").exists());
}
