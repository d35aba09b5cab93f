// The real application run frame by frame under a script, for the app, app_output and app_receive
// tests, with window pixels, a quadrant test image and FFmpeg probes of what it wrote.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "InterfaceDriver.h"
#include "TestHelpers.h"
#include "VexalPreview.h"

// The real application object in the platform's main loop. Its draw hook is the
// application's own, except that its interface frames run with injected input; a script of
// steps runs after each frame, and the loop ends when the script does.
class DrivenPreview : public VexalPreview {
public:
    explicit DrivenPreview(int maxFramesPerStep) : script(maxFramesPerStep) {}
    void setup() override;
    void draw() override;

    InterfaceDriver driver;
    Script script;
};

// Opens the 1024 x 768 window and runs the application with the steps made for it, each of
// them given maxFramesPerStep frames. The data folder (ending with '/') is a new temporary
// one unless given.
using MakeSteps = std::function<std::vector<Step>(DrivenPreview&)>;
void runPreview(const MakeSteps& makeSteps, const std::string& dataFolder = "", int maxFramesPerStep = 600);

using Rgb = std::array<uint8_t, 3>;
// A pixel of this frame's image, before the swap (or as the window shows it, when the frame
// keeps the window's image); (x, y) from the window's top left.
Rgb windowPixel(int x, int y);

// Fills the composition buffer with four quadrants, drawn from an uploaded texture: red top
// left, green top right, blue bottom left, white bottom right.
void paintQuadrants(VexalPreview& app);
using Rgba = std::array<uint8_t, 4>;
// The quadrant colour expected at (x, y) of an image of the given size.
Rgba quadrantAt(int x, int y, int width, int height);

// An image or movie file as FFmpeg reads it.
struct ProbedFile {
    std::string codec;
    int width = 0;
    int height = 0;
};
ProbedFile probeFile(const std::string& path);
