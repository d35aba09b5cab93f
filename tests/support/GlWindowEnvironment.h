// A GoogleTest environment holding one GL window for a whole test program (the platform_gl,
// receivers and recorder tests).
#pragma once
#include <gtest/gtest.h>

#include "ofAppRunner.h"

// One window whose GL context stays current for the whole test program.
class GlWindowEnvironment : public ::testing::Environment {
public:
    explicit GlWindowEnvironment(int width = 256, int height = 256) : width(width), height(height) {}
    void SetUp() override { ofSetupOpenGL(width, height, OF_WINDOW); }

private:
    const int width, height;
};
