#include "PboFrameReader.h"

#include "ofAppRunner.h"

PboFrameReader::PboFrameReader(int32_t ringSize_) : ringSize(ringSize_) {}

PboFrameReader::~PboFrameReader() { release(); }

void PboFrameReader::release() {
    if (!bufferNames)
        return;
    if (ofIsGLContextCurrent(contextId))
        glDeleteBuffers(ringSize, bufferNames.get());
    bufferNames.reset();
    bufferBytes = 0;
}

bool PboFrameReader::read(ofFbo& fbo, ofPixels& destination, int pixelType) {
    if (!bufferNames) {
        bufferNames.reset(new GLuint[ringSize]);
        glGenBuffers(ringSize, bufferNames.get());
        contextId = ofGetCurrentGLContextId();
    }

    int channels = 0;
    GLenum format = 0;
    switch (pixelType) {
    case Luminance: channels = 1; format = GL_LUMINANCE; break;
    case Rgb: channels = 3; format = GL_RGB; break;
    case Rgba: channels = 4; format = GL_RGBA; break;
    default: return false;
    }

    const int width = static_cast<int>(fbo.getWidth());
    const int height = static_cast<int>(fbo.getHeight());

    currentIndex = (currentIndex + 1) % ringSize;
    nextIndex = (currentIndex + 1) % ringSize;

    const int64_t bytes = static_cast<int64_t>(width) * height * channels;
    if (bytes != bufferBytes) {
        bufferBytes = bytes;
        for (int32_t i = 0; i < ringSize; ++i) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[i]);
            glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

    // The buffers hold rows of exactly width * channels bytes.
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    fbo.bind();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[currentIndex]);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, nullptr);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[nextIndex]);
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        destination.setFromPixels(static_cast<const uint8_t*>(mapped), width, height, channels);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }

    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    fbo.unbind();
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return mapped != nullptr;
}
