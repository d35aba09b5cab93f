// The stage between the main thread and the writer thread: reads each recorded texture back and
// compresses it to DXT on its own worker. Fed by HapMovieRecorder, drained by the writer thread
// (ofxHapRecorderThread); its counters are shown by the Recording popup.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "BandedDxtCompressor.h"
#include "PboFrameReader.h"
#include "ofFbo.h"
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

    // mode 0: DXT1, any other: DXT5. bands: how many threads share a frame's compression.
    // Creates no GL object and no thread.
    DxtFrameCompressor(int32_t mode, int32_t slotCount,
                       int32_t bands = BandedDxtCompressor::bandsForThisMachine());
    // Stops and joins the worker, then frees the CPU-side buffers. GL objects must have been
    // released by release() while the context was current (the program's compressor has
    // that done by the context-release callback it registers when its worker starts).
    virtual ~DxtFrameCompressor();
    DxtFrameCompressor(const DxtFrameCompressor&) = delete;
    DxtFrameCompressor& operator=(const DxtFrameCompressor&) = delete;

    // Main thread. Makes what frames of this size need (slots, read-back buffers, a
    // padding frame buffer when the sides are not whole blocks) and starts the threads, so
    // that the first frames cost no more than the others.
    void prepare(int32_t width, int32_t height);
    // Main thread. A texture whose sides are whole blocks is read back from its own storage;
    // any other is drawn into a frame buffer padded to whole blocks and read back at the next
    // frame, as with the form below.
    void addFrame(const ofTexture& texture);
    // Main thread. `draw` draws the image into `buffer` (sides of whole blocks), which must
    // keep it until the next call with that buffer: the image is read back then, once the
    // rasteriser has finished it, so that the main thread does not wait for the drawing. A
    // dropped frame calls nothing. The buffer is only compared with later ones, never kept.
    void addFrame(ofFbo& buffer, const std::function<void()>& draw);
    void resetFrameStatistics();
    // Starts a new recording from an empty ring, so that its first frame written is its own
    // first image. Waits for a compression in progress; call before the writer starts.
    void restartRing();
    // Frees what frames need (slots, frame buffer, read-back buffers) while the GL
    // context is current, once the worker and the writer hold nothing; the next prepare or
    // addFrame makes them again. Run from the context-release callback, and for a recording
    // that will take no more frames.
    void release();

    // Writer thread.
    bool hasFrame();
    uint8_t* getFrame(uint64_t& size);
    // written: the frame reached the movie (counted in framesTaken when it is a new image).
    void releaseFrame(bool written = true);

    std::atomic<uint64_t> framesSubmitted{0};   // read back
    std::atomic<uint64_t> framesCompressed{0};
    std::atomic<uint64_t> framesDropped{0};     // arrived while the worker was busy
    // Taken in but never written: replaced before the worker took them, compressed and
    // overwritten before the writer came to them, left in a caller's buffer when textures
    // read at once followed, or refused by the muxer. Counted when the writer writes a later
    // image.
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
    static bool wholeBlocks(int32_t width, int32_t height);   // no padding needed
    // The slots and the read-back ring are made for frames of this size.
    bool sizedFor(int32_t width, int32_t height) const;
    // The size check and the busy test: true with busy held, false when the frame is dropped.
    bool acceptFrame(float width, float height);
    // Both forms of addFrame past the texture's first test; width and height: the image's.
    void addDrawnFrame(ofFbo& buffer, float width, float height, const std::function<void()>& draw);
    // Hands the worker the read-back of two accepted frames ago.
    void deliverFrame();
    void frameTaken();   // the worker runs; the frame is counted
    // The image drawn into the buffer at an earlier frame goes into the read-back ring.
    void transferPending(ofFbo& buffer);
    void noteTransfer(uint64_t image);
    void forgetReadBacks();   // under handOffLock, or on the main thread with busy held
    void preparePadding();    // the padding frame buffer at the aligned size
    void startWorker();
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
    BandedDxtCompressor bandedCompressor;
    // The size of the slots and the read-back ring: textures whose sides round to
    // the same whole blocks share them.
    int32_t alignedWidth = -1, alignedHeight = -1;
    uint64_t compressedCount = 0;
    uint64_t consumedCount = 0;
    std::thread worker;
    bool frameReady = false;
    std::atomic<bool> stopRequested{false};
    bool busy = false;
    // What the worker compresses: a mapped buffer of the read-back ring, aligned size, RGBA;
    // none for the undefined contents of a ring not yet filled.
    const uint8_t* workerPixels = nullptr;
    ofFbo fbo;
    bool releaseRegistered = false;

    // Accepted frames numbered from 1 since the ring was restarted (readsMade), the image
    // each transfer of the read-back ring holds (latest first; 0: none of this recording's),
    // the image drawn into a buffer and not yet transferred, the one handed to the worker,
    // and the latest the writer took. Frame r hands the worker image r - 2; the first two
    // frames at a size hand it the ring's undefined contents.
    uint64_t readsMade = 0;
    uint64_t readsAtSize = 0;
    uint64_t transferredImages[3] = {0, 0, 0};
    const ofFbo* pendingBuffer = nullptr;   // compared, never used
    uint64_t pendingImage = 0;
    uint64_t workerImage = 0;
    uint64_t lastImageTaken = 0;
};

// The program's compressor: DXT1, 3 slots.
extern DxtFrameCompressor dxtFrameCompressor;
