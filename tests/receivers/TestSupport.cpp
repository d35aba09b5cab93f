#include "TestSupport.h"

#include <stdexcept>

#include "ofAppRunner.h"

void GlWindowEnvironment::SetUp() {
    scope = std::make_unique<SenderScope>();
    ofSetupOpenGL(1024, 768, OF_WINDOW);
}

void GlWindowEnvironment::TearDown() { scope.reset(); }

RunningSender::RunningSender(const std::vector<std::string>& arguments) : SenderTool(arguments) {
    if (!startAndWaitReady(*this)) throw std::runtime_error("texshare-send did not get ready: " + standardError());
}

Image readTexture(const ofTexture& texture, GLenum format) {
    const ofTextureData& data = texture.getTextureData();
    Image image;
    image.width = static_cast<int>(texture.getWidth());
    image.height = static_cast<int>(texture.getHeight());
    image.channels = format == GL_RGBA ? 4 : 3;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.channels);
    glBindTexture(data.textureTarget, data.textureID);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(data.textureTarget, 0, format, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(data.textureTarget, 0);
    return image;
}

std::vector<int> Image::at(int x, int y) const {
    const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * channels];
    return std::vector<int>(pixel, pixel + channels);
}

Output captureOutput(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    action();
    Output output;
    output.out = ::testing::internal::GetCapturedStdout();
    output.err = ::testing::internal::GetCapturedStderr();
    return output;
}
