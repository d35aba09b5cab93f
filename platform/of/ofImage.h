// Toolkit subset: ofPixels saved as BMP or PNG. Used by the application's screenshots.
#pragma once
#include <string>
#include "ofPixels.h"

enum ofImageQualityType {
    OF_IMAGE_QUALITY_BEST,
    OF_IMAGE_QUALITY_HIGH,
    OF_IMAGE_QUALITY_MEDIUM,
    OF_IMAGE_QUALITY_LOW,
    OF_IMAGE_QUALITY_WORST
};

// Saves BMP or PNG, chosen by the extension (case-insensitive). A relative path resolves
// under the data folder; missing folders are created first. A failure is logged at error
// level and leaves no file behind. Returns whether the file was written.
bool ofSaveImage(const ofPixels& pixels, const std::string& path,
                 ofImageQualityType quality = OF_IMAGE_QUALITY_BEST);
