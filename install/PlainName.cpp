#include "install/PlainName.h"

#include "catalogue/LogText.h"

#include <cstring>

namespace vorlan
{
bool isPlainName (const juce::String& name)
{
    // Read as bytes first: the walk below decodes, which overruns the text on a cut sequence.
    if (const auto raw = name.toRawUTF8(); ! isUtf8 (raw, std::strlen (raw)))
        return false;

    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~'))
        return false;

    // A control character would also let a name forge lines of the run-time log.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '/' || *p == '\\' || isControlCharacter (*p))
            return false;

    return true;
}

std::optional<juce::File> childWithin (const juce::File& folder, const juce::String& name)
{
    if (! isPlainName (name))
        return std::nullopt;

    // The name is plain, so this holds; it is what callers rely on, hence checked rather than assumed.
    const auto child = folder.getChildFile (name);
    return child.getParentDirectory() == folder ? std::optional<juce::File> (child) : std::nullopt;
}
} // namespace vorlan
