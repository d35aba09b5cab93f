// Screenshots: the composition buffer drawn at the chosen size into a buffer of its own, read back
// and saved as BMP or PNG. Called by the Output menu's Screenshot item (OutputControls.cpp).
#include "VexalPreview.h"

void VexalPreview::saveScreenshot(const std::string& folder, const std::string& name, int width, int height) {
    ofPixels pixels;
    ofFbo screenshot;
    screenshot.allocate(width, height, GL_RGBA, 0);
    // A size the frame buffer refuses (it logs why) leaves the pixels empty, and saving them
    // then writes no file; nothing is drawn into the window meanwhile.
    if (screenshot.isAllocated()) {
        screenshot.begin(true);
        ofClear(0, 0, 0, 255);
        // Stretched to the screenshot size; the aspect ratio is not kept.
        compositionBuffer.draw(0, 0, static_cast<float>(width), static_cast<float>(height));
        screenshot.end();
        screenshot.readToPixels(pixels, 0);
    }

    const std::string extension = ScreenshotFormat == 1 ? "png" : "bmp";
    // With no folder the name alone is used, so the file lands in the data folder: a leading
    // "//" would name the root of the file system here.
    const std::string prefix = folder.empty() ? "" : folder + "//";
    ofSaveImage(pixels, prefix + name + "." + extension, OF_IMAGE_QUALITY_BEST);
}
