/*
 * Builds the panel's fixed labels in English or Chinese. Each function chooses between two
 * literals through isEnglish, which is true only for the exact code "en", so any other code, an
 * empty one included, gives the Chinese text.
 */
#include "ui/PanelTexts.h"

namespace vorlan
{
namespace PanelTexts
{
namespace
{
juce::String pick (const juce::String& language, const char* english, const char* chinese)
{
    // Chinese literals are wrapped as UTF-8 because the plain const char* constructor of
    // juce::String is meant for ASCII text.
    return isEnglish (language) ? juce::String (english) : juce::String (juce::CharPointer_UTF8 (chinese));
}
} // namespace

bool isEnglish (const juce::String& language)
{
    return language == "en";
}

juce::String productLabel (const juce::String& language)
{
    return pick (language, "Product", "产品型号");
}

juce::String installButton (const juce::String& typeCode, const juce::String& displayName, const juce::String& language)
{
    if (isEnglish (language))
        return "Install " + displayName;

    auto text = juce::String (juce::CharPointer_UTF8 ("安装 ")) + displayName;

    // Only the Chinese label gets an edition suffix, and only for these two exact type codes; any
    // other code leaves just the verb and the name.
    if (typeCode == "velkor")
        text << juce::String (juce::CharPointer_UTF8 (" 专业版"));
    else if (typeCode == "drumlin")
        text << juce::String (juce::CharPointer_UTF8 (" 精装版"));

    return text;
}

juce::String supportLine (bool hasButtons, bool hasDevices, const juce::String& language)
{
    // The checks run in order, so a device that has buttons never gets the "no compatible
    // software" line even when hasDevices is also true.
    if (hasButtons)
        return pick (language, "Current device support:", "当前设备支持：");

    if (hasDevices)
        return pick (language, "No compatible software was found.", "未找到适配的软件");

    return pick (language, "No device detected. Please check the connection between the sound card and the computer.",
                 "未检测到设备。请检查声卡与电脑的连接。");
}
} // namespace PanelTexts
} // namespace vorlan
