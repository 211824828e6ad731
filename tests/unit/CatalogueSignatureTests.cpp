/*
 * Tests catalogue signing: key generation, signing and checking byte blocks, then
 * downloadCatalogue, which fetches list.xml and list.xml.sig from a local test server and replaces
 * the file on disk only when the signature checks out against the given public key. Each download
 * case gets a fresh temporary folder whose catalogue first holds "previous", plus a LogCapture, so
 * the test can tell from the file and the log lines whether the download was accepted. The tests
 * also check which temporary download files are left beside the catalogue, and that no signature
 * is requested when no key is given.
 */
#include "catalogue/CatalogueFetch.h"
#include "catalogue/CatalogueSignature.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
// Every downloadCatalogue call here gets these limits; small values keep the failing cases, such
// as a broken transfer, from holding up the run.
constexpr DownloadTask::Limits shortLimits { 2000, 5000, 1 << 20 };

// getNumBytesAsUTF8 leaves out the terminating zero, so the block holds exactly the bytes the
// server serves and the signature covers nothing extra.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

TEST (CatalogueSignature, SignThenVerifyRoundTrips)
{
    const auto keys = CatalogueSignature::generate();
    ASSERT_TRUE (keys.has_value());
    EXPECT_TRUE (CatalogueSignature::isPublicKey (keys->publicKey));

    const auto catalogue = bytesOf ("<list><item pid=\"1\"/></list>\n");
    const auto signature = CatalogueSignature::sign (catalogue, keys->privateKey);
    ASSERT_TRUE (signature.has_value());
    // 64 bytes make 22 base64 groups of four characters (ceil of 64 / 3), so the text is 22 × 4 =
    // 88 characters, the last group padded.
    EXPECT_EQ (signature->length(), 88) << "64 bytes in base64, one line";

    const auto other = CatalogueSignature::generate();
    auto changed = catalogue;
    // Index 5 is the '>' of "<list>", so exactly one byte differs and the length stays the same.
    changed[5] = 'X';

    // The appended newline must not matter, because the served .sig files end with "\n" as well.
    EXPECT_TRUE (CatalogueSignature::verify (catalogue, *signature + "\n", keys->publicKey));
    EXPECT_FALSE (CatalogueSignature::verify (changed, *signature, keys->publicKey));
    EXPECT_FALSE (CatalogueSignature::verify (catalogue, *signature, other->publicKey));
    // Dropping four characters leaves 84, which no longer decodes to a full 64-byte signature.
    EXPECT_FALSE (CatalogueSignature::verify (catalogue, signature->dropLastCharacters (4), keys->publicKey));
    EXPECT_FALSE (CatalogueSignature::verify (catalogue, "", keys->publicKey));
    // A key that cannot be parsed gives false from verify and an empty optional from sign; neither
    // call throws.
    EXPECT_FALSE (CatalogueSignature::verify (catalogue, *signature, "not a key"));
    EXPECT_FALSE (CatalogueSignature::sign (catalogue, "not a key").has_value());
}

TEST (CatalogueSignature, OnlyASignedCatalogueReplacesThePreviousOne)
{
    const auto keys = CatalogueSignature::generate();
    ASSERT_TRUE (keys.has_value());

    TestServer server;
    const juce::String fresh = "<list><item pid=\"4660\" name=\"fresh\"/></list>\n";
    const auto signature = *CatalogueSignature::sign (bytesOf (fresh), keys->privateKey);
    const auto otherSignature = *CatalogueSignature::sign (bytesOf ("<list/>"), keys->privateKey);
    // Only the name attribute holds "fresh", so the tampered text has the same length and one
    // changed byte, which the good signature no longer matches.
    const auto tampered = fresh.replace ("fresh", "fresX");

    struct Case
    {
        const char* what;
        juce::String served;
        juce::String signatureText; // what list.xml.sig holds
        const char* behaviour;      // how the server answers for it, or nullptr: plainly
        const char* logged;         // the line before the path line
        bool replaced;
        // The default lets the earlier cases leave this field out of their aggregate initialisers.
        const char* catalogueBehaviour = nullptr; // how the server answers for the catalogue itself
    };

    const Case cases[] = {
        { "good signature", fresh, signature, nullptr, "catalogue signature verified", true },
        { "one byte changed", tampered, signature, nullptr, "catalogue signature invalid", false },
        { "signature of another file", fresh, otherSignature, nullptr, "catalogue signature invalid", false },
        { "truncated signature", fresh, signature.substring (0, 40), nullptr, "catalogue signature invalid", false },
        { "no signature published", fresh, signature, "404", "catalogue signature missing", false },
        { "empty signature", fresh, signature, "empty", "catalogue signature missing", false },
        { "an error page for the signature", fresh, signature, "500", "catalogue signature missing", false },
        // The signature is fetched beside the catalogue: when the catalogue breaks, nothing of it is left behind.
        { "the catalogue breaks off", fresh, signature, nullptr, "Failed to download XML file", false, "drop" },
    };

    for (const auto& c : cases)
    {
        // &c - cases is the case's index, giving each case its own path such as "3/list.xml", so
        // behaviours set for one case never reach another on the shared server.
        const auto path = juce::String (&c - cases) + "/list.xml";
        server.put (path, c.served);

        // The signature file is always put, even for the cases where a behaviour then replaces the
        // answer with a 404, an empty body or a 500.
        server.put (path + ".sig", c.signatureText + "\n");

        if (c.behaviour != nullptr)
            server.setBehaviour (path + ".sig", juce::String (c.behaviour));

        if (c.catalogueBehaviour != nullptr)
            server.setBehaviour (path, juce::String (c.catalogueBehaviour));

        TempFolder folder;
        const auto catalogue = folder / "list.xml";
        catalogue.replaceWithText ("previous");

        LogCapture capture;
        downloadCatalogue (server.url (path), catalogue, keys->publicKey, shortLimits);
        const auto log = capture.messages();

        // In every case the last log line is the catalogue's full path, whether or not the
        // download was accepted.
        ASSERT_GE (log.size(), 2) << c.what;
        EXPECT_EQ (log[log.size() - 1], catalogue.getFullPathName()) << c.what;
        EXPECT_TRUE (log.contains (c.logged)) << c.what << ": " << log.joinIntoString (" | ");
        EXPECT_EQ (catalogue.loadFileAsString() != "previous", c.replaced) << c.what;
        // The success line appears exactly when the file was replaced, so a refused catalogue
        // never logs as downloaded.
        EXPECT_EQ (log.contains ("XML file downloaded successfully: " + catalogue.getFullPathName()), c.replaced)
            << c.what;
        // A broken transfer leaves its download file until the next start's fetch removes it.
        EXPECT_EQ (catalogue.getSiblingFile ("temp_download.xml").exists(), c.catalogueBehaviour != nullptr) << c.what;
        // The signature's download file is never left behind, even when the catalogue transfer
        // breaks off.
        EXPECT_FALSE (catalogue.getSiblingFile ("temp_download.xml.sig").exists()) << c.what;
    }
}

// An empty key skips the check: the catalogue is taken as served, the log gives exactly three
// lines in this order, and list.xml.sig is never requested.
TEST (CatalogueSignature, WithoutAKeyTheCatalogueIsTakenAsBeforeAndTheLogSaysSo)
{
    TestServer server;
    server.put ("list.xml", "<list/>");
    TempFolder folder;
    const auto catalogue = folder / "list.xml";

    LogCapture capture;
    downloadCatalogue (server.url ("list.xml"), catalogue, {}, shortLimits);

    juce::StringArray expected;
    expected.add ("catalogue not verified: this build carries no catalogue key");
    expected.add ("XML file downloaded successfully: " + catalogue.getFullPathName());
    expected.add (catalogue.getFullPathName());
    EXPECT_EQ (capture.messages(), expected);
    EXPECT_EQ (catalogue.loadFileAsString(), "<list/>");
    EXPECT_EQ (server.requestCount ("list.xml.sig"), 0);
}

TEST (CatalogueSignature, AKeyTheCheckCannotTakeRefusesTheCatalogueAndNothingElse)
{
    // Base64 of the right shape, but 31 bytes: the check's tool ends at once, before the program asks it to check.
    const juce::String shortKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
    const auto keys = CatalogueSignature::generate();
    ASSERT_TRUE (keys.has_value());
    const juce::String fresh = "<list/>\n";

    TestServer server;
    server.put ("list.xml", fresh);
    server.put ("list.xml.sig", *CatalogueSignature::sign (bytesOf (fresh), keys->privateKey) + "\n");
    TempFolder folder;
    const auto catalogue = folder / "list.xml";
    catalogue.replaceWithText ("previous");

    LogCapture capture;
    downloadCatalogue (server.url ("list.xml"), catalogue, shortKey, shortLimits);

    EXPECT_TRUE (capture.messages().contains ("catalogue signature invalid"))
        << capture.messages().joinIntoString (" | ");
    // The refused catalogue leaves the earlier file untouched.
    EXPECT_EQ (catalogue.loadFileAsString(), "previous");
}
