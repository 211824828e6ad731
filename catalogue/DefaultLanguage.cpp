#include "catalogue/DefaultLanguage.h"

const juce::String& defaultLanguage()
{
    static const juce::String language ("cn");
    return language;
}
