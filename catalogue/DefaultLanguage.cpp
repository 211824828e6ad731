/*
 * One shared language text, built on first use and returned by reference.
 */
#include "catalogue/DefaultLanguage.h"

namespace vorlan
{
const juce::String& defaultLanguage()
{
    static const juce::String language ("cn");
    return language;
}
} // namespace vorlan
