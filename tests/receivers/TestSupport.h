// Support of the receivers' GL tests: the sender scope for the whole program and texture read-back.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "GlWindowEnvironment.h"
#include "TexshareTestSupport.h"
#include "ofTexture.h"

// Gives the test program a set of senders of its own for its whole run. Registered before the
// GlWindowEnvironment (1024 x 768) of the receivers' GL context, so that the set exists
// before the window and goes after it.
class SenderScopeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { scope = std::make_unique<SenderScope>(); }
    void TearDown() override { scope.reset(); }

private:
    std::unique_ptr<SenderScope> scope;
};

// An 8-bit image read back from GL, row 0 first.
struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    std::vector<int> at(int x, int y) const;   // the channels of pixel (x, y)
};

// The texture's pixels as GL_RGB or GL_RGBA.
Image readTexture(const ofTexture& texture, GLenum format = GL_RGB);
