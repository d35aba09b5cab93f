// DrivenPreview's draw hook with the driver's interface frame, and its run, pixel, image and probe
// helpers.
#include "DrivenPreview.h"

#include "ShownWindow.h"

#include <optional>
#include <sstream>

void DrivenPreview::setup() {
    VexalPreview::setup();
    InterfaceDriver::setUp();
}

// The application's draw hook, with the driver's frame in place of the binding's. Every frame
// is drawn, none keeps the window's image, so the steps find each frame's image in the back
// buffer whatever else the shared display shows.
void DrivenPreview::draw() {
    driver.beginFrame();
    drawInterface();
    driver.keepFrameText();
    compositionChanged = true;
    presentFrame();
    if (script.advance()) ofExit(0);
}

void runPreview(const MakeSteps& makeSteps, const std::string& dataFolder, int maxFramesPerStep) {
    std::optional<TemporaryFolder> temporary;
    if (dataFolder.empty()) temporary.emplace();
    ofSetDataPathRoot(dataFolder.empty() ? temporary->path + "/" : dataFolder);
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    auto* app = new DrivenPreview(maxFramesPerStep);
    app->script.add(makeSteps(*app));
    ofRunApp(app);
}

Rgb windowPixel(int x, int y) {
    // A frame that keeps the window's image drew nothing into the back buffer.
    if (ofIsWindowImageKept()) return shownWindowPixel(x, y);
    Rgb pixel{};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, ofGetHeight() - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

Rgba quadrantAt(int x, int y, int width, int height) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!bottom) return right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
    return right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255};
}

void paintQuadrants(VexalPreview& app) {
    const int width = static_cast<int>(app.compositionBuffer.getWidth());
    const int height = static_cast<int>(app.compositionBuffer.getHeight());
    ofPixels pixels;
    pixels.allocate(width, height, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba colour = quadrantAt(x, y, width, height);
            std::copy(colour.begin(), colour.end(), pixels.at(x, y));
        }
    }
    ofTexture texture;
    texture.loadData(pixels.getData(), width, height, GL_RGBA);
    ofSetColor(255);
    app.compositionBuffer.begin(true);
    texture.draw(0, 0);
    app.compositionBuffer.end();
}

ProbedFile probeFile(const std::string& path) {
    std::istringstream fields(probeStream(path, "codec_name,width,height"));
    ProbedFile probed;
    std::getline(fields, probed.codec, ',');
    char comma;
    fields >> probed.width >> comma >> probed.height;
    return probed;
}

