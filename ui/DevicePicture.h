#pragma once

#include "catalogue/FileFetch.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vorlan
{
/** A picture is a few hundred kilobytes: a short deadline and a small cap. */
constexpr DownloadTask::Limits pictureFetchLimits { 10000, 20000, juce::int64 { 16 } << 20 };

/** The device picture already in the picture folder, if any, logging which way it went; the file is named after
    the last segment of the address, so two addresses ending alike share one picture. Nothing when it still has
    to be downloaded. */
std::optional<juce::Image> cachedDevicePicture (const juce::String& address, const juce::File& pictureFolder);

/** Downloads the picture into the picture folder, blocking the calling thread, and reads it. Returns a null
    image when there is no usable picture. */
juce::Image downloadDevicePicture (const juce::String& address, const juce::File& pictureFolder,
                                   const DownloadTask::Limits& limits = pictureFetchLimits,
                                   FetchCancellation* cancellation = nullptr);

/** Both in turn: the cached picture, else a download. */
juce::Image loadDevicePicture (const juce::String& address, const juce::File& pictureFolder,
                               const DownloadTask::Limits& limits = pictureFetchLimits);
} // namespace vorlan
