// The read-back ring of pixel-pack buffers through which the frame compressor brings each
// recorded frame into main memory, two reads late. Main (GL) thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "ofFbo.h"
#include "ofPixels.h"
#include "ofTexture.h"

// Each read starts an asynchronous transfer into one buffer of the ring and copies out the
// buffer filled ring size - 1 reads earlier, so the pixels delivered are that many reads old.
class PboFrameReader {
public:
    // Pixel types of read().
    static constexpr int Luminance = 0;
    static constexpr int Rgb = 1;
    static constexpr int Rgba = 2;

    explicit PboFrameReader(int32_t ringSize);   // creates no GL object
    ~PboFrameReader();
    PboFrameReader(const PboFrameReader&) = delete;
    PboFrameReader& operator=(const PboFrameReader&) = delete;

    // True when pixels were copied into destination. An unknown pixel type reads nothing.
    bool read(ofFbo& fbo, ofPixels& destination, int pixelType);
    // The same from a texture's own storage (level 0), with no frame buffer in between: the
    // bytes are those a frame buffer holding the texture drawn at its size would give.
    bool read(const ofTexture& texture, ofPixels& destination, int pixelType);

    // Deletes the buffers when the context they were made in is current (otherwise they went
    // with it) and forgets them; the next read makes them again.
    void release();

private:
    // The ring step around one transfer into the bound pixel-pack buffer.
    bool readThrough(int width, int height, ofPixels& destination, int pixelType,
                     const std::function<void(GLenum format)>& transfer);

    int32_t ringSize;
    std::unique_ptr<GLuint[]> bufferNames;
    int32_t currentIndex = 0;
    int32_t nextIndex = 0;
    int64_t bufferBytes = 0;
    uint64_t contextId = 0;
};
