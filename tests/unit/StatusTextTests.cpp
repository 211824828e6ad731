#include "install/DownloadProgressText.h"
#include "ui/PanelTexts.h"
#include "ui/StatusText.h"

#include <gtest/gtest.h>

TEST (DownloadProgressText, SpeedFromBytesPerHalfSecondTick)
{
    const std::pair<juce::int64, const char*> cases[] = {
        { 0, "0B/s" },       { 511, "1022B/s" },   { 512, "1KB/s" },     { 524287, "1023KB/s" },
        { 524288, "1MB/s" }, { 1048575, "1MB/s" }, { 1048576, "2MB/s" },
    };

    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (DownloadProgressText::speed (bytes), text) << bytes;
}

TEST (DownloadProgressText, PercentageHasOneDecimalAndStaysSane)
{
    struct Case
    {
        juce::int64 downloaded, total;
        const char* text;
    };

    for (const auto& c : { Case { 453, 1000, "45.3%" }, Case { 1000, 1000, "100.0%" }, Case { 0, 1000, "0.0%" },
                           Case { 5000, -1, "0.0%" }, Case { 5000, 0, "0.0%" }, Case { 2000, 1000, "100.0%" } })
        EXPECT_EQ (DownloadProgressText::percentage (c.downloaded, c.total), c.text)
            << c.downloaded << " of " << c.total;
}

TEST (StatusText, ProgressIsTheNumberBeforeTheFirstBlank)
{
    const std::pair<const char*, double> cases[] = {
        { "45.3% 3MB/s", 0.453 }, { "100.0% 800B/s", 1.0 }, { "45.3%", 0.0 },     { "% 1B/s", 0.0 },
        { " 5% 1B/s", 0.0 },      { "5% 1B/s", 0.05 },      { "0.0% 0B/s", 0.0 },
    };

    for (const auto& [text, progress] : cases)
        EXPECT_DOUBLE_EQ (StatusText::progressOf (text), progress) << text;
}

TEST (StatusText, WordsMapToTheirRowsAndTexts)
{
    using K = StatusText::Kind;

    struct Case
    {
        const char* word;
        K kind;
        const char* english;
        const char* chinese;
        const char* logLine;
    };

    const Case cases[] = {
        { "12.0% 1KB/s", K::progress, "", "", "" },
        { "Downloaded", K::downloaded, "Download completed, waiting for installation...", "下载完成，等待安装中...",
          "<MainComponent::changeListenerCallback> downloaded, ready to install" },
        { "Install error", K::installError, "Installation exception...", "安装异常...",
          "<MainComponent::changeListenerCallback> Install failed" },
        { "App found", K::appFound, "Sonwick is ready!", "Sonwick 已就绪!", "" },
        { "Manual install", K::manualInstall,
          "Accessibility access not granted. Please complete the installation manually.",
          "未授权辅助功能，请自行完成剩下的安装步骤", "" },
        { "Download error", K::otherError, "Server error...", "服务器异常...",
          "<MainComponent::changeListenerCallback> Download failed" },
        { "Download failed", K::otherError, "Server error...", "服务器异常...", "" },
        { "downloaded", K::otherError, "Server error...", "服务器异常...", "" },
    };

    for (const auto& c : cases)
    {
        const auto kind = StatusText::classify (c.word);
        EXPECT_EQ (kind, c.kind) << c.word;
        EXPECT_EQ (StatusText::message (kind, "Sonwick", "en"), juce::String::fromUTF8 (c.english)) << c.word;
        EXPECT_EQ (StatusText::message (kind, "Sonwick", "cn"), juce::String::fromUTF8 (c.chinese)) << c.word;
        EXPECT_EQ (StatusText::logLine (c.word), c.logLine) << c.word;
    }
}

TEST (PanelTexts, ButtonsNameTheEditionInChinese)
{
    struct Case
    {
        const char* code;
        const char* display;
        const char* english;
        const char* chinese;
    };

    for (const auto& c : { Case { "velkor", "Velkor Elite", "Install Velkor Elite", "安装 Velkor Elite 专业版" },
                           Case { "drumlin", "Drumlin Base", "Install Drumlin Base", "安装 Drumlin Base 精装版" },
                           Case { "sonwick", "Sonwick", "Install Sonwick", "安装 Sonwick" },
                           Case { "tv7", "Tarvane 7", "Install Tarvane 7", "安装 Tarvane 7" } })
    {
        EXPECT_EQ (PanelTexts::installButton (c.code, c.display, "en"), c.english);
        EXPECT_EQ (PanelTexts::installButton (c.code, c.display, "cn"), juce::String::fromUTF8 (c.chinese));
    }

    EXPECT_EQ (PanelTexts::productLabel ("en"), "Product");
    EXPECT_EQ (PanelTexts::productLabel ("cn"), juce::String::fromUTF8 ("产品型号"));
    EXPECT_EQ (PanelTexts::supportLine (true, true, "en"), "Current device support:");
    EXPECT_EQ (PanelTexts::supportLine (false, true, "cn"), juce::String::fromUTF8 ("未找到适配的软件"));
    EXPECT_EQ (PanelTexts::supportLine (false, false, "en"),
               "No device detected. Please check the connection between the sound card and the computer.");
}
