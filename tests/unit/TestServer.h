#pragma once

#include <juce_core/juce_core.h>

/** The local HTTPS test server (tests/support/https_server.py) serving a temporary document root on a free port.
    It needs the throwaway certificate that the sandbox provides and trusts (VORLAN_TEST_CERT / VORLAN_TEST_KEY). */
class TestServer
{
public:
    TestServer();

    /** A server presenting the given certificate instead of the one the sandbox trusts. */
    TestServer (const juce::String& certificate, const juce::String& key);
    ~TestServer();

    /** Puts a file into the document root at path (such as "pics/d1.png"). */
    void put (const juce::String& path, const juce::MemoryBlock& content) const;
    void put (const juce::String& path, const juce::String& content) const;

    /** Makes path misbehave: "404", "500", "empty", "nolength", "stall", "silent", "drop", or a JSON object. */
    void setBehaviour (const juce::String& path, const juce::var& behaviour);

    /** "https://localhost:<port>/" + path */
    juce::URL url (const juce::String& path) const;

    /** How many requests for path the server has seen. */
    int requestCount (const juce::String& path) const;

private:
    juce::File root;
    juce::File requestLog;
    juce::ChildProcess process;
    int port = 0;
    juce::DynamicObject::Ptr behaviours { new juce::DynamicObject() };
};
