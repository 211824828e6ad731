/*
 * Tests the handling of status words: progressOf reads a fraction from a leading percentage,
 * classify turns a word into a Kind, message gives that kind's user text in English ("en") or
 * Chinese ("cn") with the application name filled in, and logLine gives the log line a word
 * produces.
 */
#include "ui/StatusText.h"

#include <gtest/gtest.h>

TEST (StatusText, ProgressIsTheNumberBeforeTheFirstBlank)
{
    // Progress is read only when a percentage comes before a blank, for example "45.3% 3MB/s"
    // gives 45.3 / 100 = 0.453. A lone "45.3%", a missing number or a leading blank each give 0.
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

    // Matching is exact and case sensitive: "downloaded" and "Download failed" both fall to
    // otherError. Only three words carry a log line, and a progress word has empty texts in both
    // languages.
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
        // The name passed here ("Sonwick") is what appears in the app-found text in both
        // languages.
        EXPECT_EQ (StatusText::message (kind, "Sonwick", "en"), juce::String::fromUTF8 (c.english)) << c.word;
        EXPECT_EQ (StatusText::message (kind, "Sonwick", "cn"), juce::String::fromUTF8 (c.chinese)) << c.word;
        EXPECT_EQ (StatusText::logLine (c.word), c.logLine) << c.word;
    }
}
