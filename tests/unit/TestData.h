#pragma once

#include <juce_core/juce_core.h>

/** size bytes in a pattern that repeats only every 256 * step bytes, so a shifted or cut copy never compares equal. */
inline juce::MemoryBlock patternBytes (size_t size, int step = 7)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i * (size_t) step);
    return block;
}
