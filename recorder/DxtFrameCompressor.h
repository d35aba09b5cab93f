// The stage between the main thread and the writer thread: reads each recorded texture back,
// then scales and compresses it to DXT on its own worker. Fed by HapMovieRecorder, drained by
// the writer thread (ofxHapRecorderThread); its counters are shown by the Recording popup.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "BandedDxtCompressor.h"
#include "PboFrameReader.h"
#include "ofTexture.h"

// The main thread reads each texture back at its own size and copies it out of the read-back
// ring; the worker scales that copy to the recording size and compresses it to DXT into a
// small ring of slots that the writer takes from. A frame is dropped and counted only when
// two are ahead of it (one compressed and one waiting, or two waiting), so the main thread
// never waits, and a frame that follows the last one closely (a late frame's catch-up) is kept.
//
// Hand-offs between the three threads (main, worker, writer) are each one step under
// handOffLock, held only for flag and index updates, never during a read-back, a copy, a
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

    // Main thread. Makes the slots for frames recorded at this size and starts the threads,
    // so that the first frames cost no more than the others: the slots' pages are faulted in
    // on a thread of their own, so that this returns at once at any size. False, with no slot
    // kept, when the memory cannot be had.
    bool prepare(int32_t width, int32_t height);
    // Main thread. The texture recorded at its own size, or stretched to width x height. It
    // is read back from its own storage; frames are compressed with sides of whole blocks, the
    // padding transparent black.
    void addFrame(const ofTexture& texture);
    void addFrame(const ofTexture& texture, int32_t width, int32_t height);
    // Main thread: a frame could not be taken in for want of memory: its slots, or the copy of
    // a read-back, could not be allocated. Read-back buffers that cannot be made or mapped are
    // not noticed here: their frames are lost (counted as skipped once a later one is
    // written). Stays set until release().
    bool memoryRefused() const { return refused; }
    void resetFrameStatistics();
    // Starts a new recording from an empty ring, so that its first frame written is its own
    // first image. Waits for a compression in progress; call before the writer starts.
    void restartRing();
    // Frees what frames need (slots, copies, read-back buffers) while the GL context is
    // current, once the worker and the writer hold nothing; the next prepare or addFrame
    // makes them again. Run from the context-release callback, and for a recording that will
    // take no more frames.
    void release();

    // Writer thread.
    bool hasFrame();
    uint8_t* getFrame(uint64_t& size);
    // written: the frame reached the movie (counted in framesTaken when it is a new image).
    void releaseFrame(bool written = true);

    std::atomic<uint64_t> framesSubmitted{0};   // read back
    std::atomic<uint64_t> framesCompressed{0};
    std::atomic<uint64_t> framesDropped{0};     // arrived with two frames ahead of it
    // Taken in but never written: compressed and overwritten before the writer came to them, lost when the texture's size changed, or
    // refused by the muxer. Counted when the writer writes a later image.
    std::atomic<uint64_t> framesSkipped{0};
    std::atomic<uint64_t> framesTaken{0};       // distinct images the writer wrote

private:
    static constexpr int32_t NoFrame = -2;
    static constexpr int32_t NoCopy = -1;

    // A read-back copied out of the ring: what the worker scales and compresses.
    struct SourceCopy {
        std::unique_ptr<uint8_t[]> pixels;   // packed rows, 16 bytes to spare
        size_t capacity = 0;
        int32_t width = 0, height = 0;
        uint64_t image = 0;
    };

    void compressLoop();
    int32_t chooseSlot();
    // Waits until the worker compresses nothing and no slot is taken, then remakes the slots
    // for frames recorded at this size; false when they cannot be had.
    bool reallocate(int32_t width, int32_t height);
    // The slots are made for frames recorded at this size.
    bool sizedFor(int32_t width, int32_t height) const;
    // The drop test: false, counted, when two frames are ahead of this one.
    bool acceptFrame();
    // Hands the worker the read-back of two accepted frames ago, copied out of the ring.
    void deliverFrame();
    // A copy the worker neither compresses nor has waiting; under handOffLock.
    int32_t freeCopy() const;
    bool copyWaiting(int32_t copy) const;
    bool copyOut(int transfersAgo, SourceCopy& copy);
    void noteTransfer(uint64_t image);
    void forgetReadBacks();   // on the main thread
    void startWorker();
    // Waits until the worker compresses nothing and no slot is taken.
    std::unique_lock<std::mutex> lockWhenIdle();
    bool anySlotInUse() const;
    // Faults the new slots' pages in on slotToucher / stops it and waits for it.
    void startTouching();
    void stopTouchingSlots();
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
    // The recording size the slots are made for, and its whole blocks.
    int32_t recordWidth = -1, recordHeight = -1;
    int32_t alignedWidth = -1, alignedHeight = -1;
    uint64_t compressedCount = 0;
    uint64_t consumedCount = 0;
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    std::thread slotToucher;   // runs while the slots it touches exist
    std::atomic<bool> stopTouching{false};
    // The worker compresses one copy while the main thread fills the other: the drop test
    // leaves at most one in use when a frame comes.
    static constexpr int32_t CopyCount = 2;
    SourceCopy copies[CopyCount];
    // Frames waiting for the worker, oldest first: their copies, NoCopy for a recording's
    // first two frames, which have no image yet. At most two are ahead of the main thread:
    // waiting or compressed.
    int32_t waiting[2] = {NoCopy, NoCopy};
    int32_t waitingCount = 0;
    bool compressing = false;
    int32_t workerCopy = NoCopy;    // while compressing
    bool releaseRegistered = false;
    bool refused = false;

    // Accepted frames numbered from 1 since the ring was restarted (readsMade), and the image
    // each transfer of the read-back ring holds (latest first; 0: none of this recording's),
    // at the size of the latest texture. Frame r hands the worker image r - 2 while the ring
    // holds it; the first two hand it nothing to compress.
    uint64_t readsMade = 0;
    uint64_t transferredImages[3] = {0, 0, 0};
    int32_t ringWidth = 0, ringHeight = 0;
    uint64_t lastImageTaken = 0;
};

// The program's compressor: DXT1, 3 slots.
extern DxtFrameCompressor dxtFrameCompressor;
