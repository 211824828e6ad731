/*
 * Checks the fixed panel texts for the language codes "en" and "cn": the install button built from
 * a product code and display name, the product label, and the device support line for different
 * detection states.
 */
#include "ui/PanelTexts.h"

#include <gtest/gtest.h>

TEST (PanelTexts, ButtonsNameTheEditionInChinese)
{
    struct Case
    {
        const char* code;
        const char* display;
        const char* english;
        const char* chinese;
    };

    // English is always "Install" followed by the display name. In Chinese, velkor and drumlin get
    // an extra word after the display name, while sonwick and tv7 do not.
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
    // The support line changes with its two flags. Both false gives the no-device message, which
    // is checked only in English.
    EXPECT_EQ (PanelTexts::supportLine (true, true, "en"), "Current device support:");
    EXPECT_EQ (PanelTexts::supportLine (false, true, "cn"), juce::String::fromUTF8 ("未找到适配的软件"));
    EXPECT_EQ (PanelTexts::supportLine (false, false, "en"),
               "No device detected. Please check the connection between the sound card and the computer.");
}
