/*
 * Interprets the plain status words sent by the download and install side. classify checks for a
 * percent sign before matching exact words, progressOf reads the leading number of a progress
 * text, and message turns a Kind into a localized status line. logLine matches raw words on its
 * own rather than through classify, so "Download error" earns a log line even though it classifies
 * as otherError.
 */
#include "ui/StatusText.h"

#include "ui/PanelTexts.h"

namespace vorlan
{
namespace StatusText
{
Kind classify (const juce::String& text)
{
    // The percent test runs first, so any text containing "%" counts as progress. The other
    // matches are exact and case-sensitive.
    if (text.contains ("%"))
        return Kind::progress;
    if (text == "Downloaded")
        return Kind::downloaded;
    if (text == "Install error")
        return Kind::installError;
    if (text == "App found")
        return Kind::appFound;
    if (text == "Manual install")
        return Kind::manualInstall;
    return Kind::otherError;
}

double progressOf (const juce::String& text)
{
    // The number is taken to end one character before the first blank, where the "%" sits. For
    // "45.3% 3MB/s" the blank is at 5, so the substring is "45.3", giving 0.453.
    const auto blank = text.indexOfChar (' ');

    // With no blank (-1), or a blank at 0 or 1, there is no room for a digit plus the character
    // dropped before the blank.
    if (blank < 2)
        return 0.0;

    return text.substring (0, blank - 1).getDoubleValue() / 100.0;
}

juce::String message (Kind kind, const juce::String& softwareName, const juce::String& language)
{
    const auto english = PanelTexts::isEnglish (language);
    const auto text = [english] (const char* en, const char* cn)
    { return english ? juce::String (en) : juce::String (juce::CharPointer_UTF8 (cn)); };

    switch (kind)
    {
        case Kind::progress:
            return {};
        case Kind::downloaded:
            return text ("Download completed, waiting for installation...", "下载完成，等待安装中...");
        case Kind::installError:
            return text ("Installation exception...", "安装异常...");
        case Kind::appFound:
            return softwareName + text (" is ready!", " 已就绪!");
        case Kind::manualInstall:
            return text ("Accessibility access not granted. Please complete the installation manually.",
                         "未授权辅助功能，请自行完成剩下的安装步骤");
        // otherError breaks out of the switch to reach the server-error text below it, which also
        // covers any value outside the enum.
        case Kind::otherError:
            break;
    }

    return text ("Server error...", "服务器异常...");
}

juce::String logLine (const juce::String& text)
{
    if (text == "Downloaded")
        return "<MainComponent::changeListenerCallback> downloaded, ready to install";
    if (text == "Download error")
        return "<MainComponent::changeListenerCallback> Download failed";
    if (text == "Install error")
        return "<MainComponent::changeListenerCallback> Install failed";
    // Every other word, progress texts included, earns no log line.
    return {};
}
} // namespace StatusText
} // namespace vorlan
