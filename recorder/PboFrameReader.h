// The read-back ring of pixel-pack buffers through which the frame compressor brings each
// recorded frame into main memory, two reads late. Main (GL) thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "ofFbo.h"
#include "ofPixels.h"
#include "ofTexture.h"

// Each read starts a transfer into one buffer of the ring and copies out the buffer filled
// ring size - 1 reads earlier, so the pixels delivered are that many reads old.
//
// Under llvmpipe a transfer into a pixel-pack buffer waits for the drawing of its source and
// copies at once; mapping then waits for nothing. So a caller that wants no wait transfers a
// source drawn a frame earlier: transfer, and copyOut or map, do the two halves of a read
// apart.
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

    // Makes the buffers with storage for frames of this size, as the first read would.
    bool allocate(int width, int height, int pixelType);
    // The first half of a read: the ring advances and the source goes into the next buffer.
    // False, with nothing done, for an unknown pixel type.
    bool transfer(ofFbo& fbo, int pixelType);
    bool transfer(const ofTexture& texture, int pixelType);
    // The second half: copies out the buffer filled `transfersAgo` transfers ago (0: the
    // latest, at most ring size - 1) at the size of the latest transfer. False when the
    // buffers do not exist or the mapping fails; the destination then keeps its pixels.
    bool copyOut(int transfersAgo, ofPixels& destination);
    // Or without the copy: maps that buffer and keeps it mapped until unmap, the next map or
    // copyOut, or a transfer into it, so that its bytes can be read in place (by any thread,
    // while the GL thread goes on). Null when the buffers do not exist or the mapping fails.
    const uint8_t* map(int transfersAgo);
    void unmap();
    // Bytes of every buffer: the size of the latest transfer or allocation.
    int64_t bytes() const { return bufferBytes; }

    // Deletes the buffers when the context they were made in is current (otherwise they went
    // with it) and forgets them; the next read makes them again.
    void release();

private:
    // The ring step around one transfer into the bound pixel-pack buffer.
    bool transferThrough(int width, int height, int pixelType, const std::function<void(GLenum format)>& transfer);
    // The buffers exist and have storage for width x height x channels bytes.
    void makeBuffers(int width, int height, int channels);
    int32_t indexOf(int transfersAgo) const;

    int32_t ringSize;
    std::unique_ptr<GLuint[]> bufferNames;
    int32_t currentIndex = 0;
    int64_t bufferBytes = 0;
    int frameWidth = 0, frameHeight = 0, frameChannels = 0;   // of the latest transfer
    int32_t mappedIndex = -1;   // the buffer map left mapped
    uint64_t contextId = 0;
};
