// The stage between the main thread and the writer thread: reads each recorded texture back and
// compresses it to DXT on its own worker. Fed by HapMovieRecorder, drained by the writer thread
// (ofxHapRecorderThread); its counters are shown by the Recording popup.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "BandedDxtCompressor.h"
#include "PboFrameReader.h"
#include "ofFbo.h"
#include "ofPixels.h"
#include "ofTexture.h"

// A frame that arrives while the worker is busy is dropped and counted, so the main thread
// never waits. The worker compresses into a small ring of slots that the writer takes from.
//
// Hand-offs between the three threads (main, worker, writer) are each one step under
// handOffLock, held only for flag and index updates, never during a read-back, a
// compression or a frame write. The worker sleeps on a condition until a frame is ready.
class DxtFrameCompressor {
public:
    struct FrameSlot {
        std::unique_ptr<uint8_t[]> data;
        uint64_t size = 0;
        bool inUse = false;   // the worker compresses into it, or the writer holds it
        uint64_t image = 0;   // which read-back it holds (0: none of this recording's)
    };

    // mode 0: DXT1, any other: DXT5. Creates no GL object and no thread.
    DxtFrameCompressor(int32_t mode, int32_t slotCount);
    // Stops and joins the worker, then frees the CPU-side buffers. GL objects must have been
    // released by release() while the context was current; see addFrame.
    virtual ~DxtFrameCompressor();
    DxtFrameCompressor(const DxtFrameCompressor&) = delete;
    DxtFrameCompressor& operator=(const DxtFrameCompressor&) = delete;

    // Main thread. A texture whose sides are whole blocks is read back from its own storage;
    // any other is drawn once into a frame buffer padded to whole blocks.
    void addFrame(const ofTexture& texture);
    void resetFrameStatistics();
    // Starts a new recording from an empty ring, so that its first frame written is its own
    // first image. Waits for a compression in progress; call before the writer starts.
    void restartRing();
    // Frees the frame buffer and the read-back buffers while the GL context is current (run
    // from the context-release callback); the next addFrame makes them again.
    void release();
    // Frees every buffer the frames need (slots, pixels, frame buffer, read-back ring) once a
    // recording can take no more; the next addFrame makes them again. Main thread, with the
    // GL context current; waits for a compression in progress.
    void releaseFrameBuffers();

    // Writer thread.
    bool hasFrame();
    uint8_t* getFrame(uint64_t& size);
    // written: the frame reached the movie (counted in framesTaken when it is a new image).
    void releaseFrame(bool written = true);

    std::atomic<uint64_t> framesSubmitted{0};   // read back
    std::atomic<uint64_t> framesCompressed{0};
    std::atomic<uint64_t> framesDropped{0};     // arrived while the worker was busy
    // Read back but never written: replaced before the worker took them, compressed and
    // overwritten before the writer came to them, or refused by the muxer. Counted when the
    // writer writes a later image.
    std::atomic<uint64_t> framesSkipped{0};
    std::atomic<uint64_t> framesTaken{0};       // distinct images the writer wrote

private:
    static constexpr int32_t NoFrame = -2;

    void compressLoop();
    // Under handOffLock: the slot the worker compresses the ready frame into, NoFrame when
    // none is ready, -1 when no slot is free (the frame is then skipped and counted).
    int32_t takeReadyFrame();
    int32_t chooseSlot();
    // Returns with busy held, the slots remade and the buffers at the new size.
    void reallocate(float width, float height);
    // Waits until the worker compresses nothing and no slot is taken.
    std::unique_lock<std::mutex> lockWhenIdle();
    bool anySlotInUse() const;
    void freeSlots();   // under handOffLock, or once the worker has ended

    std::mutex handOffLock;
    std::condition_variable frameFlagged;   // a frame is ready, or the worker is to end
    std::condition_variable becameIdle;     // the worker or the writer let go of a slot
    std::unique_ptr<FrameSlot[]> slots;
    int32_t writeIndex = 0;
    int32_t readIndex = -1;
    const int32_t slotCount;
    uint64_t slotSize = UINT64_MAX;
    const int32_t mode;
    PboFrameReader reader{3};
    // Shortens the time a frame keeps the worker busy, so that fewer frames are dropped.
    BandedDxtCompressor bandedCompressor{BandedDxtCompressor::bandsForThisMachine()};
    int32_t sourceWidth = -1, sourceHeight = -1;
    int32_t alignedWidth = -1, alignedHeight = -1;
    bool readDirectly = false;   // the source sides are whole blocks: no frame buffer needed
    uint64_t compressedCount = 0;
    uint64_t consumedCount = 0;
    std::thread worker;
    bool frameReady = false;
    std::atomic<bool> stopRequested{false};
    bool busy = false;
    ofPixels pixels;
    ofFbo fbo;
    bool releaseRegistered = false;

    // Read-backs numbered from 1 since the ring was restarted: the reads still in the
    // read-back ring, the one in pixels, and the latest the writer took.
    uint64_t readsMade = 0;
    uint64_t readsInRing[2] = {0, 0};
    uint64_t pixelsImage = 0;
    uint64_t lastImageTaken = 0;
};

// The program's compressor: DXT1, 3 slots.
extern DxtFrameCompressor dxtFrameCompressor;
