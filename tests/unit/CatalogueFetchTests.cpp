/*
 * Tests downloadCatalogue against a local TestServer whose paths either serve a body or misbehave,
 * checking what is logged and whether the catalogue file on disk is replaced. Each run captures
 * the log, drops the leading unverified note, and expects the catalogue's path as the last line.
 */
#include "catalogue/CatalogueFetch.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
/** The fetch's messages but the note, logged first by a build without a catalogue key, that it is unverified. */
juce::StringArray withoutUnverifiedNote (juce::StringArray log)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions returning
    // void.
    EXPECT_EQ (log[0], "catalogue not verified: this build carries no catalogue key");
    log.remove (0);
    return log;
}

constexpr int shortTimeoutMs = 2000;
// A two-second timeout keeps the silent and stalling cases short.
constexpr DownloadTask::Limits shortLimits { shortTimeoutMs, 0, 0 };
} // namespace

TEST (CatalogueFetch, ReplacesTheCatalogueOnlyWithANonEmptyBody)
{
    TestServer server;
    const juce::String fresh = "<list><item pid=\"1\"/></list>";
    server.put ("ok/list.xml", fresh);
    server.setBehaviour ("empty/list.xml", "empty");
    server.setBehaviour ("error/list.xml", "500");
    server.setBehaviour ("silent/list.xml", "silent");
    server.setBehaviour ("stall/list.xml", "stall");
    server.put ("stall/list.xml", juce::String::repeatedString ("<x/>", 20000));

    struct Case
    {
        const char* path;
        const char* logged; // the line before the path line, or "" when there is none
        bool replaced;
    };

    // A 500 answer with a body is expected to count as downloaded and to replace the catalogue,
    // while an empty body leaves it in place.
    const Case cases[] = {
        { "ok/list.xml", "XML file downloaded successfully: ", true },
        { "empty/list.xml", "Failed to download XML file", false },
        { "error/list.xml", "XML file downloaded successfully: ", true },
        { "silent/list.xml", "Failed to download XML file", false }, // answered nothing in time
        { "stall/list.xml", "Failed to download XML file", false },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto catalogue = folder / "list.xml";
        // The marker text tells a replaced catalogue apart from one left alone.
        catalogue.replaceWithText ("previous");

        LogCapture capture;
        downloadCatalogue (server.url (c.path), catalogue, {}, shortLimits);
        const auto log = withoutUnverifiedNote (capture.messages());

        ASSERT_FALSE (log.isEmpty()) << c.path;
        EXPECT_EQ (log[log.size() - 1], catalogue.getFullPathName()) << c.path;

        if (juce::String (c.logged).isEmpty())
        {
            EXPECT_EQ (log.size(), 1) << c.path << ": " << log.joinIntoString ("|");
        }
        else
            EXPECT_TRUE (log[0].startsWith (c.logged)) << c.path << ": " << log[0];

        EXPECT_EQ (catalogue.loadFileAsString() != "previous", c.replaced) << c.path;

        if (c.replaced)
        {
            // After a replacement, the temporary download beside the catalogue must be gone.
            EXPECT_FALSE (catalogue.getSiblingFile ("temp_download.xml").exists()) << c.path;
        }
    }
}

TEST (CatalogueFetch, FailedReplacementKeepsThePreviousCatalogue)
{
    TestServer server;
    server.put ("list.xml", "<list/>");

    TempFolder folder;
    const auto catalogue = folder / "list.xml";
    // A non-empty folder where the catalogue is: it cannot be replaced, and must not be lost either.
    catalogue.createDirectory();
    catalogue.getChildFile ("keep").replaceWithText ("old");

    LogCapture capture;
    downloadCatalogue (server.url ("list.xml"), catalogue, {}, shortLimits);

    // Only the path is logged, with neither a success line nor a failure line, and the folder and
    // its file stay untouched.
    EXPECT_EQ (withoutUnverifiedNote (capture.messages()), juce::StringArray (catalogue.getFullPathName()));
    EXPECT_EQ (catalogue.getChildFile ("keep").loadFileAsString(), "old");
}
