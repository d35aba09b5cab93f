// The read-back ring (used by the frame compressor on the main thread).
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
    return readThrough(static_cast<int>(fbo.getWidth()), static_cast<int>(fbo.getHeight()), destination,
                       pixelType, [&](GLenum format) {
                           fbo.bind();
                           glReadPixels(0, 0, static_cast<int>(fbo.getWidth()), static_cast<int>(fbo.getHeight()),
                                        format, GL_UNSIGNED_BYTE, nullptr);
                           fbo.unbind();
                       });
}

bool PboFrameReader::read(const ofTexture& texture, ofPixels& destination, int pixelType) {
    const ofTextureData& data = texture.getTextureData();
    return readThrough(static_cast<int>(texture.getWidth()), static_cast<int>(texture.getHeight()), destination,
                       pixelType, [&](GLenum format) {
                           GLint previous = 0;
                           const GLenum binding = data.textureTarget == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                                                                      : GL_TEXTURE_BINDING_RECTANGLE;
                           glGetIntegerv(binding, &previous);
                           glBindTexture(data.textureTarget, data.textureID);
                           glGetTexImage(data.textureTarget, 0, format, GL_UNSIGNED_BYTE, nullptr);
                           glBindTexture(data.textureTarget, static_cast<GLuint>(previous));
                       });
}

bool PboFrameReader::readThrough(int width, int height, ofPixels& destination, int pixelType,
                                 const std::function<void(GLenum format)>& transfer) {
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

    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[currentIndex]);
    transfer(format);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[nextIndex]);
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    if (mapped) {
        destination.setFromPixels(static_cast<const uint8_t*>(mapped), width, height, channels);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }

    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return mapped != nullptr;
}
