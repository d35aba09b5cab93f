#pragma once
#include <gtest/gtest.h>
#include "ofAppRunner.h"

// One hidden-from-the-loop window whose GL context stays current for a whole test program.
class GlWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ofSetupOpenGL(256, 256, OF_WINDOW); }
};
