/*
 * Runs the application in a real window, with a driver injecting interface input and a script
 * stepped once per drawn frame, and inspects output files through the ffprobe and ffmpeg
 * command-line tools. runPreview builds the steps and hands the application to the platform loop.
 * Each draw frames the interface between the driver's beginFrame and endFrame, then advances the
 * script and exits once it is finished. paintQuadrants and quadrantAt paint and predict the same
 * four-colour image, so written pictures can be checked pixel by pixel.
 */
#include "DrivenPreview.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

void DrivenPreview::setup() {
    // The application's own setup runs before the driver's.
    VexalPreview::setup();
    InterfaceDriver::setUp();
}

// The application's draw hook, with the driver's frame in place of the binding's.
void DrivenPreview::draw() {
    ofBackground(0, 0, 0, 255);
    driver.beginFrame();
    drawInterface();
    driver.endFrame();
    // advance reports true once the script is done, which ends the main loop.
    if (script.advance()) ofExit(0);
}

void runPreview(const std::function<std::vector<Step>(DrivenPreview&)>& makeSteps) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    auto* app = new DrivenPreview;
    // Steps are made before the loop starts, with the application at hand for them to capture.
    app->script.add(makeSteps(*app));
    ofRunApp(app);
}

Rgba quadrantAt(int x, int y, int width, int height) {
    // Halves use integer division: in a 320 x 240 image, (80, 60) is red top left and (240, 180)
    // is white bottom right.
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
    // White draw colour, so the texture is drawn untinted.
    ofSetColor(255);
    app.compositionBuffer.begin(true);
    texture.draw(0, 0);
    app.compositionBuffer.end();
}

namespace {

std::string commandOutput(const std::string& command) {
    std::string text;
    // If the pipe cannot be opened, the result is empty.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        size_t read;
        while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, read);
        pclose(pipe);
    }
    return text;
}

}  // namespace

ProbedFile probeFile(const std::string& path) {
    // The path is single-quoted for the shell; the output reads like "hap,320,240".
    std::istringstream fields(commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                            "stream=codec_name,width,height -of csv=p=0 '" + path + "'"));
    ProbedFile probed;
    std::getline(fields, probed.codec, ',');
    char comma;
    // The comma between width and height is read into a char and skipped; empty output leaves the
    // defaults.
    fields >> probed.width >> comma >> probed.height;
    return probed;
}

std::vector<uint8_t> decodeRgba(const std::string& path) {
    const std::string raw =
        commandOutput("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgba -");
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

int shellStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    // -1 when the command did not exit normally, for example when it was killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
