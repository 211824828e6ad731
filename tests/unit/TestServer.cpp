/*
 * Runs the Python HTTPS server as a child process serving a fresh temporary folder and reads the
 * server's port from its first line of output. Tests then place files in that folder, set per-path
 * behaviours and count requests. All behaviours are kept in one object, which is rewritten in full
 * to .behaviour.json in the document root after every change. Requests are counted from the log
 * file the server writes beside the root.
 */
#include "TestServer.h"

#include <gtest/gtest.h>

// The default certificate and key come from the environment; if either is unset, the delegated
// constructor throws.
TestServer::TestServer()
    : TestServer (juce::SystemStats::getEnvironmentVariable ("VORLAN_TEST_CERT", {}),
                  juce::SystemStats::getEnvironmentVariable ("VORLAN_TEST_KEY", {}))
{
}

TestServer::TestServer (const juce::String& cert, const juce::String& key)
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("vorlan-server", "", false))
{
    root.createDirectory();
    // The log file is a sibling of the root, outside the served folder, so the destructor removes
    // it separately.
    requestLog = root.getSiblingFile (root.getFileName() + "-requests.log");

    if (cert.isEmpty() || key.isEmpty())
        throw std::runtime_error ("run the tests inside tests/support/sandbox.py: no test certificate");

    // Port 0 leaves the choice of a free port to the server, which then reports the port it took.
    const juce::StringArray command { "/usr/bin/python3",
                                      juce::String (VORLAN_SOURCE_DIR) + "/tests/support/https_server.py",
                                      "--root",
                                      root.getFullPathName(),
                                      "--cert",
                                      cert,
                                      "--key",
                                      key,
                                      "--port",
                                      "0",
                                      "--request-log",
                                      requestLog.getFullPathName() };

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        throw std::runtime_error ("cannot start the test server");

    // The server prints its port on the first line once it listens.
    juce::String line;
    char c = 0;

    // Reads one byte at a time and stops at the newline, so nothing past the first line is taken.
    // If the process ends first, the line holds whatever arrived.
    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;

    port = line.getIntValue();

    // An empty or non-numeric line gives getIntValue 0, which counts as a failed start and goes
    // into the message.
    if (port <= 0)
        throw std::runtime_error ("the test server did not start: " + line.toStdString());
}

TestServer::~TestServer()
{
    process.kill();
    root.deleteRecursively();
    requestLog.deleteFile();
}

void TestServer::put (const juce::String& path, const juce::MemoryBlock& content) const
{
    const auto file = root.getChildFile (path);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (content.getData(), content.getSize());
}

void TestServer::put (const juce::String& path, const juce::String& content) const
{
    put (path, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));
}

void TestServer::setBehaviour (const juce::String& path, const juce::var& behaviour)
{
    // Keys carry a leading slash: "pics/d1.png" is stored as "/pics/d1.png". Setting the same path
    // again replaces its entry.
    behaviours->setProperty (juce::Identifier ("/" + path), behaviour);
    root.getChildFile (".behaviour.json").replaceWithText (juce::JSON::toString (juce::var (behaviours.get())));
}

juce::URL TestServer::url (const juce::String& path) const
{
    return juce::URL ("https://localhost:" + juce::String (port) + "/" + path);
}

int TestServer::requestCount (const juce::String& path) const
{
    juce::StringArray lines;
    lines.addLines (requestLog.loadFileAsString());

    int count = 0;

    // A line counts when its field between the first and second blank equals "/" + path exactly,
    // so "X /real.bin Y" counts for "real.bin", while a query string or a longer path does not.
    for (const auto& line : lines)
        if (line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false) == "/" + path)
            ++count;

    return count;
}
