// The read-back ring (used by the frame compressor on the main thread).
#include "PboFrameReader.h"

#include "ofAppRunner.h"

namespace {
// Channels and GL format of a pixel type; false for an unknown type.
bool formatOf(int pixelType, int& channels, GLenum& format) {
    switch (pixelType) {
    case PboFrameReader::Luminance: channels = 1; format = GL_LUMINANCE; return true;
    case PboFrameReader::Rgb: channels = 3; format = GL_RGB; return true;
    case PboFrameReader::Rgba: channels = 4; format = GL_RGBA; return true;
    default: return false;
    }
}
}   // namespace

// The ring size is fixed here; it sets how many reads late each copied frame arrives, and no
// buffer exists until the first allocation or transfer.
PboFrameReader::PboFrameReader(int32_t ringSize_) : ringSize(ringSize_) {}

PboFrameReader::~PboFrameReader() { release(); }

void PboFrameReader::release() {
    if (!bufferNames)
        return;
    // Unmapping comes before deletion so no buffer is deleted while mapped; when another context
    // is current the names are only forgotten.
    if (ofIsGLContextCurrent(contextId)) {
        unmap();
        glDeleteBuffers(ringSize, bufferNames.get());
    }
    // Reset even when nothing was deleted, so a later unmap never binds a forgotten name.
    mappedIndex = -1;
    bufferNames.reset();
    // Zero bytes makes the next makeBuffers give the new names storage.
    bufferBytes = 0;
}

bool PboFrameReader::read(ofFbo& fbo, ofPixels& destination, int pixelType) {
    // With a ring of 3, each read copies out the buffer filled two transfers before the one just
    // started.
    return transfer(fbo, pixelType) && copyOut(ringSize - 1, destination);
}

bool PboFrameReader::read(const ofTexture& texture, ofPixels& destination, int pixelType) {
    return transfer(texture, pixelType) && copyOut(ringSize - 1, destination);
}

bool PboFrameReader::allocate(int width, int height, int pixelType) {
    int channels = 0;
    GLenum format = 0;
    if (!formatOf(pixelType, channels, format))
        return false;
    makeBuffers(width, height, channels);
    return true;
}

bool PboFrameReader::transfer(ofFbo& fbo, int pixelType) {
    const int width = static_cast<int>(fbo.getWidth()), height = static_cast<int>(fbo.getHeight());
    return transferThrough(width, height, pixelType, [&](GLenum format) {
        fbo.bind();
        // With a pixel-pack buffer bound, the null pointer is an offset of 0 into that buffer, so
        // the pixels go there and not into client memory.
        glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, nullptr);
        fbo.unbind();
    });
}

bool PboFrameReader::transfer(const ofTexture& texture, int pixelType) {
    const ofTextureData& data = texture.getTextureData();
    return transferThrough(static_cast<int>(texture.getWidth()), static_cast<int>(texture.getHeight()), pixelType,
                           [&](GLenum format) {
                               GLint previous = 0;
                               const GLenum binding = data.textureTarget == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                                                                          : GL_TEXTURE_BINDING_RECTANGLE;
                               // The texture binding found here is put back afterwards, so the
                               // caller's bound texture is unchanged.
                               glGetIntegerv(binding, &previous);
                               glBindTexture(data.textureTarget, data.textureID);
                               glGetTexImage(data.textureTarget, 0, format, GL_UNSIGNED_BYTE, nullptr);
                               glBindTexture(data.textureTarget, static_cast<GLuint>(previous));
                           });
}

void PboFrameReader::makeBuffers(int width, int height, int channels) {
    if (!bufferNames) {
        // Names are made once per ring; the current context is recorded so release can tell
        // whether they can still be deleted.
        bufferNames.reset(new GLuint[ringSize]);
        glGenBuffers(ringSize, bufferNames.get());
        contextId = ofGetCurrentGLContextId();
    }
    // 64 bits, as a large frame's byte count (65535 x 65535 x 4) is past int32's range.
    const int64_t bytes = static_cast<int64_t>(width) * height * channels;
    // Storage is remade only when the byte count changes: 200 x 100 and 100 x 200 share it. A
    // mapped buffer is unmapped before its storage is replaced.
    if (bytes != bufferBytes) {
        unmap();
        bufferBytes = bytes;
        for (int32_t i = 0; i < ringSize; ++i) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[i]);
            glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    frameWidth = width;
    frameHeight = height;
    frameChannels = channels;
}

bool PboFrameReader::transferThrough(int width, int height, int pixelType,
                                     const std::function<void(GLenum format)>& transfer) {
    int channels = 0;
    GLenum format = 0;
    if (!formatOf(pixelType, channels, format))
        return false;

    // The ring steps before the transfer, so currentIndex always names the latest filled buffer;
    // from 0, the first transfer fills buffer 1.
    currentIndex = (currentIndex + 1) % ringSize;
    makeBuffers(width, height, channels);
    // The buffer about to be overwritten cannot stay mapped.
    if (currentIndex == mappedIndex)
        unmap();

    // The buffers hold rows of exactly width * channels bytes.
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Alignment 1 packs rows without padding: a 3-pixel RGB row takes 9 bytes, not 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[currentIndex]);
    transfer(format);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return true;
}

int32_t PboFrameReader::indexOf(int transfersAgo) const {
    // C++ % keeps the sign of a negative operand, hence the second modulo: current 1, 2 ago, ring
    // 3 gives ((-1 % 3) + 3) % 3 = 2.
    return ((currentIndex - transfersAgo) % ringSize + ringSize) % ringSize;
}

bool PboFrameReader::copyOut(int transfersAgo, ofPixels& destination) {
    const uint8_t* mapped = map(transfersAgo);
    if (mapped)
        destination.setFromPixels(mapped, frameWidth, frameHeight, frameChannels);
    // Unmapped whether or not the copy happened, so copyOut never leaves a buffer mapped.
    unmap();
    return mapped != nullptr;
}

const uint8_t* PboFrameReader::map(int transfersAgo) {
    unmap();
    if (!bufferNames || transfersAgo < 0 || transfersAgo >= ringSize)
        return nullptr;
    const int32_t index = indexOf(transfersAgo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[index]);
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // The pack binding is cleared at once; the mapping itself stays valid until unmap.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (mapped)
        mappedIndex = index;
    return static_cast<const uint8_t*>(mapped);
}

void PboFrameReader::unmap() {
    if (mappedIndex < 0)
        return;
    // glUnmapBuffer acts on the bound buffer, so the mapped one is bound first.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferNames[mappedIndex]);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    mappedIndex = -1;
}
