#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TexshareTestSupport.h"
#include "ofTexture.h"

// Opens the 1024 x 768 window whose GL context the receivers use, and gives the program a
// set of senders of its own for its whole run.
class GlWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<SenderScope> scope;
};

// A texshare-send process whose senders are registered once it is constructed; killed on
// destruction, as a sender that dies.
class RunningSender : public SenderTool {
public:
    explicit RunningSender(const std::vector<std::string>& arguments);
};

// An 8-bit image read back from GL, row 0 first.
struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    std::vector<int> at(int x, int y) const;   // the channels of pixel (x, y)
};

// The texture's pixels as GL_RGB or GL_RGBA.
Image readTexture(const ofTexture& texture, GLenum format = GL_RGB);

// Everything written to standard output and standard error while `action` runs.
struct Output {
    std::string out, err;
};
Output captureOutput(const std::function<void()>& action);
