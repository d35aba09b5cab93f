#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "PboFrameReader.h"
#include "ofFbo.h"
#include "ofPixels.h"
#include "ofTexture.h"

// A side rounded up to whole 4 x 4 blocks: the size frames are compressed and coded at.
inline int32_t alignToBlock(int32_t side) { return (side + 3) / 4 * 4; }

// Reads each recorded texture back (main thread) and compresses it to DXT on its own worker
// into a small ring of slots that the writer thread takes frames from. A frame that arrives
// while the worker is busy is dropped and counted, so the main thread never waits.
//
// Hand-offs between the three threads (main, worker, writer) are each one step under
// handOffLock, held only for flag and index updates, never during a read-back, a
// compression or a frame write.
class DxtFrameCompressor {
public:
    struct FrameSlot {
        std::unique_ptr<uint8_t[]> data;
        uint64_t size = 0;
        bool inUse = false;   // the worker compresses into it, or the writer holds it
    };

    // mode 0: DXT1, any other: DXT5. Creates no GL object and no thread.
    DxtFrameCompressor(int32_t mode, int32_t slotCount);
    // Stops and joins the worker, then frees the CPU-side buffers. GL objects must have been
    // released by release() while the context was current; see addFrame.
    virtual ~DxtFrameCompressor();
    DxtFrameCompressor(const DxtFrameCompressor&) = delete;
    DxtFrameCompressor& operator=(const DxtFrameCompressor&) = delete;

    // Main thread.
    void addFrame(const ofTexture& texture);
    void resetFrameStatistics();
    // Starts a new recording from an empty ring, so that its first frame written is its own
    // first image. Waits for a compression in progress; call before the writer starts.
    void restartRing();
    // Frees the frame buffer and the read-back buffers while the GL context is current (run
    // from the context-release callback); the next addFrame makes them again.
    void release();

    // Writer thread.
    bool hasFrame();
    uint8_t* getFrame(uint64_t& size);
    void releaseFrame();

    std::atomic<uint64_t> framesSubmitted{0};
    std::atomic<uint64_t> framesCompressed{0};
    std::atomic<uint64_t> framesDropped{0};

private:
    static constexpr int32_t NoFrame = -2;

    void compressLoop();
    // Under handOffLock: the slot the worker compresses the ready frame into, NoFrame when
    // none is ready, -1 when no slot is free (the frame is then skipped and counted).
    int32_t takeReadyFrame();
    int32_t chooseSlot();
    // Returns with busy held, the slots remade and the frame buffer at the aligned size.
    void reallocate(float width, float height);
    // Waits, polling, until the worker compresses nothing and no slot is taken.
    std::unique_lock<std::mutex> lockWhenIdle();
    bool anySlotInUse() const;
    void freeSlots();   // under handOffLock, or once the worker has ended

    std::mutex handOffLock;
    std::unique_ptr<FrameSlot[]> slots;
    int32_t writeIndex = 0;
    int32_t readIndex = -1;
    const int32_t slotCount;
    uint64_t slotSize = UINT64_MAX;
    const int32_t mode;
    PboFrameReader reader{3};
    int32_t sourceWidth = -1, sourceHeight = -1;
    int32_t alignedWidth = -1, alignedHeight = -1;
    uint64_t compressedCount = 0;
    uint64_t consumedCount = 0;
    std::thread worker;
    bool frameReady = false;
    std::atomic<bool> stopRequested{false};
    bool busy = false;
    ofPixels pixels;
    ofFbo fbo;
    bool releaseRegistered = false;
};

// The program's compressor: DXT1, 3 slots.
extern DxtFrameCompressor dxtFrameCompressor;
