#pragma once
#include <cstdint>
#include <memory>

#include "ofFbo.h"
#include "ofPixels.h"

// Reads frame buffers back through a ring of pixel-pack buffers: each read starts an
// asynchronous transfer and copies out the buffer filled ring size - 1 reads earlier, so the
// pixels delivered are that many reads old. Main (GL) thread only.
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

    // Deletes the buffers when the context they were made in is current (otherwise they went
    // with it) and forgets them; the next read makes them again.
    void release();

private:
    int32_t ringSize;
    std::unique_ptr<GLuint[]> bufferNames;
    int32_t currentIndex = 0;
    int32_t nextIndex = 0;
    int64_t bufferBytes = 0;
    uint64_t contextId = 0;
};
