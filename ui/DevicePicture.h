#pragma once

#include "catalogue/DownloadTask.h"

#include <juce_graphics/juce_graphics.h>

/** A device's picture, fetched once into the picture folder and read from there ever after.

    The file is named after the last segment of the address, so two addresses ending alike share one picture.
    Blocks the calling thread while a picture downloads. Returns a null image when there is no usable picture.
*/
juce::Image loadDevicePicture (const juce::String& address, const juce::File& pictureFolder,
                               int noProgressTimeoutMs = DownloadTask::defaultNoProgressTimeoutMs);
