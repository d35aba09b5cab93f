// ofSaveImage: PNG through libpng, BMP through stb_image_write, each written to a temporary file
// beside the target and renamed into place.
#include "ofImage.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC   // private to this file, whatever else links libstb
#include <stb/stb_image_write.h>

#include "ofFileUtils.h"
#include "ofLog.h"

namespace fs = std::filesystem;

namespace {

enum class ImageFormat { Unknown, Bmp, Png };

// The extension is lower-cased first, so "Shot.PNG" saves as PNG; any extension other than bmp or
// png gives Unknown.
ImageFormat formatOf(const std::string& path) {
    std::string ext = ofFilePath::getFileExt(path);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "bmp")
        return ImageFormat::Bmp;
    if (ext == "png")
        return ImageFormat::Png;
    return ImageFormat::Unknown;
}

bool writePng(const ofPixels& pixels, FILE* file) {
    png_image image;
    // libpng's simplified write API needs the struct zeroed and its version set before use.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.getWidth());
    image.height = static_cast<png_uint_32>(pixels.getHeight());
    // setShape allows only 1, 3 or 4 channels, so the default case is the 4-channel one.
    switch (pixels.getNumChannels()) {
    case 1: image.format = PNG_FORMAT_GRAY; break;
    case 3: image.format = PNG_FORMAT_RGB; break;
    default: image.format = PNG_FORMAT_RGBA; break;
    }
    // A row stride of 0 lets libpng derive the stride from width and format, which matches
    // ofPixels' packed rows.
    const bool ok = png_image_write_to_stdio(&image, file, 0, pixels.getData(), 0, nullptr) != 0;
    // Freed whether or not the write succeeded, releasing libpng's state for this image.
    png_image_free(&image);
    return ok;
}

// stb's callback cannot report failure, so the first short fwrite clears ok and later chunks are
// skipped.
struct StbSink {
    FILE* file;
    bool ok = true;
};

void stbWrite(void* context, void* data, int size) {
    auto* sink = static_cast<StbSink*>(context);
    if (sink->ok && std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size))
        sink->ok = false;
}

// RGBA becomes a 32-bit BMP with an alpha mask (FFmpeg and ImageMagick read its alpha); RGB and
// gray become 24-bit.
bool writeBmp(const ofPixels& pixels, FILE* file) {
    StbSink sink{file};
    const int ok = stbi_write_bmp_to_func(stbWrite, &sink, pixels.getWidth(), pixels.getHeight(),
                                          pixels.getNumChannels(), pixels.getData());
    // Success needs both stb's result and every chunk written in full.
    return ok != 0 && sink.ok;
}

bool writeFile(const ofPixels& pixels, ImageFormat format, const fs::path& target) {
    // The new file is written beside the target; if this object dies uncommitted it is removed and
    // the target stays as it was.
    ofFileReplacement replacement(target.string());
    FILE* file = replacement.file();
    if (!file) {
        ofLogError("ofImage") << replacement.error();
        return false;
    }
    // Not committed after a failed write: the unfinished file is removed, the target kept.
    const bool written = format == ImageFormat::Png ? writePng(pixels, file) : writeBmp(pixels, file);
    // A failed write short-circuits past commit, so nothing replaces the target; commit(false)
    // renames without syncing to disk.
    if (!written || !replacement.commit(false)) {
        ofLogError("ofImage") << "cannot write " << target.string()
                              << (replacement.error().empty() ? "" : ": " + replacement.error());
        return false;
    }
    return true;
}

}  // namespace

bool ofSaveImage(const ofPixels& pixels, const std::string& path, ofImageQualityType) {
    // An empty or unallocated image is refused before any file or folder is touched.
    if (pixels.getWidth() <= 0 || pixels.getHeight() <= 0 || !pixels.isAllocated()) {
        ofLogError("ofImage") << "cannot save an empty image to " << path;
        return false;
    }
    const ImageFormat format = formatOf(path);
    if (format == ImageFormat::Unknown) {
        ofLogError("ofImage") << "cannot save " << path << ": the extension names neither bmp nor png";
        return false;
    }
    // A relative path resolves under the data folder; an absolute one is used unchanged.
    const fs::path target = ofToDataPath(path);
    std::error_code error;
    const fs::path folder = target.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        // create_directories makes every missing parent; a failure is reported through error, not
        // by exception.
        fs::create_directories(folder, error);
        if (error) {
            ofLogError("ofImage") << "cannot create the folder " << folder.string() << ": " << error.message();
            return false;
        }
    }
    return writeFile(pixels, format, target);
}
