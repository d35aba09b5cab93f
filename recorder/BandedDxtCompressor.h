// BandedDxtCompressor: compresses one frame to DXT in bands of block rows, side by side on a few
// helper threads and the caller's. Used by the frame compressor's worker, so that a frame
// occupies it for a fraction of the time one thread would take.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "BilinearScaler.h"

class BandedDxtCompressor {
public:
    // bands: how many parts a frame is cut into (at least 1); bands - 1 helper threads are
    // started on the first frame. A helper that cannot be started leaves its part to the others.
    explicit BandedDxtCompressor(int32_t bands);
    ~BandedDxtCompressor();
    BandedDxtCompressor(const BandedDxtCompressor&) = delete;
    BandedDxtCompressor& operator=(const BandedDxtCompressor&) = delete;

    // Starts the helpers now rather than at the first frame. Safe to call again.
    void startHelpers();

    // As compressDxt1 (mode 0) or compressDxt5 with packed block rows (any other mode), and the
    // same bytes. Returns when the whole frame is written. One caller at a time.
    void compress(int32_t mode, const uint8_t* source, uint8_t* destination, int32_t width, int32_t height);

    // The same for a source of another size: it is scaled to width x height (bilinear) a block
    // row at a time, each compressed while it is in the cache; the destination has whole blocks
    // and the columns and rows past width x height are transparent black. source: packed rows,
    // readable 8 bytes past its end.
    void compressScaled(int32_t mode, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                        uint8_t* destination, int32_t width, int32_t height);

    // Bands for this machine: one a core, at most four.
    static int32_t bandsForThisMachine();

    // What one thread needs to scale block rows: its row cache and one block row of pixels.
    struct ScaleWorkspace {
        BilinearScaler::RowCache cache;
        std::vector<uint8_t> blockRow;
    };
    // Block rows [firstBlockRow, endBlockRow) of the scaled image of compressScaled, written at
    // their places in the destination (the whole frame's).
    static void scaleAndCompressBlockRows(int32_t mode, const BilinearScaler& scaler, const uint8_t* source,
                                          uint8_t* destination, int32_t width, int32_t height,
                                          int32_t firstBlockRow, int32_t endBlockRow, ScaleWorkspace& workspace);

private:
    struct Frame {
        int32_t mode = 0;
        const uint8_t* source = nullptr;
        uint8_t* destination = nullptr;
        int32_t width = 0, height = 0;
        int32_t bands = 1;   // the helpers running and the caller
        bool scaled = false;   // through scaler, from a source of its own size
    };
    void compressBand(const Frame& frame, int32_t band);
    void compressFrame(const Frame& given);
    // done: the frame number when the helper was made; it waits for the next one.
    void helperLoop(int32_t band, uint64_t done);
    void startHelpersLocked();   // under lock

    const int32_t bands;
    std::mutex lock;
    std::condition_variable frameGiven;     // helpers: a new frame, or the end
    std::condition_variable bandsFinished;  // caller: every helper's band is written
    Frame frame;
    uint64_t frameNumber = 0;
    int32_t bandsPending = 0;
    bool stopping = false;
    bool helperRefused = false;   // the system would not start another thread
    std::vector<std::thread> helpers;
    BilinearScaler scaler;   // configured by the caller before the helpers are given a frame
    std::vector<ScaleWorkspace> workspaces;   // one a band, touched only by its thread
};
