#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "InterfaceDriver.h"
#include "VexalPreview.h"

// The real application object in the platform's main loop, its interface frames run with
// injected input and a script of steps after each frame; the loop ends when the script does.
class DrivenPreview : public VexalPreview {
public:
    void setup() override;
    void draw() override;

    InterfaceDriver driver;
    Script script;
};

// Opens the 1024 x 768 window and runs the application with the steps made for it.
void runPreview(const std::function<std::vector<Step>(DrivenPreview&)>& makeSteps);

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
// The file's first picture decoded to RGBA, rows from the top.
std::vector<uint8_t> decodeRgba(const std::string& path);
// Exit status of a shell command.
int shellStatus(const std::string& command);
