/*
 * Tests loadDevicePicture, which turns a picture address into an image, keeping a copy in a cache
 * folder under the last part of the address. The first call downloads and logs where the file
 * went, and a later call reads the cached file without a request. Every failure, from an empty
 * answer or a stalled transfer to an unreachable host, an empty address or undecodable bytes,
 * gives an invalid image and leaves no temp_download file.
 */
#include "ui/DevicePicture.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestData.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
// A real PNG of known size, so the tests can check that the image was decoded, not just fetched.
juce::MemoryBlock pngPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

constexpr int shortTimeoutMs = 2000;
// Only the first limit, the 2 s timeout, is set; the stalled transfer below has to end within it.
constexpr DownloadTask::Limits shortLimits { shortTimeoutMs, 0, 0 };
} // namespace

TEST (DevicePicture, DownloadsOnceThenReadsTheCachedFile)
{
    TestServer server;
    server.put ("pics/d1.png", pngPicture (40, 20));
    TempFolder cache;
    const auto folder = cache / "Orvessa/Merrowby";
    const auto address = server.url ("pics/d1.png").toString (false);

    {
        LogCapture capture;
        // The nested cache folder does not exist yet, so loading creates it and the file lands at
        // folder/d1.png.
        const auto image = loadDevicePicture (address, folder, shortLimits);
        EXPECT_EQ (image.getWidth(), 40);
        EXPECT_EQ (capture.messages(), juce::StringArray (juce::String ("<InterfaceComponent::loadImage> not found"),
                                                          "<InterfaceComponent::loadImage> download successfully: " +
                                                              folder.getChildFile ("d1.png").getFullPathName()));
    }

    {
        LogCapture capture;
        const auto image = loadDevicePicture (address, folder, shortLimits);
        EXPECT_EQ (image.getHeight(), 20);
        EXPECT_EQ (capture.messages(),
                   juce::StringArray ("<InterfaceComponent::loadImage> exist pic, not need to download: " +
                                      folder.getChildFile ("d1.png").getFullPathName()));
    }

    // The second load came from the cache, so the server saw only one request.
    EXPECT_EQ (server.requestCount ("pics/d1.png"), 1);
    EXPECT_FALSE (folder.getChildFile ("temp_download").exists());
}

TEST (DevicePicture, FailuresGiveNoPictureAndLeaveNoDownloadFile)
{
    TestServer server;
    server.setBehaviour ("pics/empty.png", "empty");
    server.put ("pics/stall.png", patternBytes (100000));
    server.setBehaviour ("pics/stall.png", "stall");
    server.put ("pics/garbage.png", "this is not an image");

    struct Case
    {
        juce::String address;
        juce::String lastLog;
    };

    // An empty answer and a stall log "download failed" last, while an unreachable host and an
    // empty address end on "not found" without that line.
    const Case cases[] = {
        { server.url ("pics/empty.png").toString (false), "<InterfaceComponent::loadImage> download failed" },
        { server.url ("pics/stall.png").toString (false), "<InterfaceComponent::loadImage> download failed" },
        { "https://127.0.0.1:9/pics/nobody.png", "<InterfaceComponent::loadImage> not found" },
        { "", "<InterfaceComponent::loadImage> not found" },
        { server.url ("pics/garbage.png").toString (false), "" }, // downloaded, but not an image
    };

    for (const auto& c : cases)
    {
        TempFolder cache;
        const auto folder = cache / "Merrowby";

        LogCapture capture;
        EXPECT_FALSE (loadDevicePicture (c.address, folder, shortLimits).isValid()) << c.address;

        // An empty lastLog means the case's log is not checked, as for the undecodable download.
        if (c.lastLog.isNotEmpty())
        {
            EXPECT_EQ (capture.messages().strings.getLast(), c.lastLog) << c.address;
        }

        EXPECT_FALSE (folder.getChildFile ("temp_download").exists()) << c.address;
    }
}
