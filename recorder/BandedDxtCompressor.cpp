// BandedDxtCompressor: a frame's block rows shared out between helper threads and the caller;
// see BandedDxtCompressor.h.
#include "BandedDxtCompressor.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "DxtBlockCompression.h"
#include "RecorderMath.h"

// At least one band, with one scale workspace per band so that bands never share scratch rows.
BandedDxtCompressor::BandedDxtCompressor(int32_t bands_)
    : bands(std::max<int32_t>(1, bands_)), workspaces(static_cast<size_t>(bands)) {}

BandedDxtCompressor::~BandedDxtCompressor() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a helper between its predicate check and its wait cannot miss it.
        // Each helper then returns and is joined.
        stopping = true;
    }
    frameGiven.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
}

int32_t BandedDxtCompressor::bandsForThisMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0; the clamp makes that 1 and caps the bands at 4.
    return static_cast<int32_t>(std::clamp(cores, 1u, 4u));
}

// Block rows are cut evenly; a band of block rows is a run of whole pixel rows in the source
// and a run of whole blocks in the packed destination.
void BandedDxtCompressor::compressBand(const Frame& f, int32_t band) {
    const int32_t blockRows = (f.scaled ? alignToBlock(f.height) : f.height) / 4;
    // The products are taken in 64 bits, so large heights cannot overflow. With 270 block rows and
    // 4 bands, the cuts fall at 67, 135 and 202.
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(blockRows) * band / f.bands);
    const int32_t end = static_cast<int32_t>(static_cast<int64_t>(blockRows) * (band + 1) / f.bands);
    // With fewer block rows than bands, some bands are empty and return at once.
    if (end <= first)
        return;
    if (f.scaled) {
        scaleAndCompressBlockRows(f.mode, scaler, f.source, f.destination, f.width, f.height, first, end,
                                  workspaces[static_cast<size_t>(band)]);
        return;
    }
    const size_t sourceRowBytes = static_cast<size_t>(f.width) * 4;
    // Mode 0 packs each 4 x 4 block into 8 bytes, other modes into 16.
    const size_t blockBytes = f.mode == 0 ? 8 : 16;
    const size_t blockRowBytes = static_cast<size_t>(f.width / 4) * blockBytes;
    // Each block row covers 4 source rows, so both pointers skip the earlier bands' rows.
    const uint8_t* source = f.source + static_cast<size_t>(first) * 4 * sourceRowBytes;
    uint8_t* destination = f.destination + static_cast<size_t>(first) * blockRowBytes;
    const int32_t rows = (end - first) * 4;
    if (f.mode == 0)
        compressDxt1(source, destination, f.width, rows);
    else
        compressDxt5(source, destination, f.width, rows, 0);
}

void BandedDxtCompressor::helperLoop(int32_t band, uint64_t done) {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        // done starts at the frame number current when the helper starts, so the helper waits for
        // the next frame rather than taking one given before.
        frameGiven.wait(guard, [&] { return stopping || frameNumber != done; });
        if (stopping)
            return;
        done = frameNumber;
        // The frame is copied under the lock and compressed with the lock released, so other
        // helpers and the caller compress at the same time.
        const Frame given = frame;
        guard.unlock();
        compressBand(given, band);
        guard.lock();
        // The last helper to finish wakes the caller waiting in compressFrame.
        if (--bandsPending == 0)
            bandsFinished.notify_one();
    }
}

void BandedDxtCompressor::startHelpers() {
    std::lock_guard<std::mutex> guard(lock);
    startHelpersLocked();
}

// Not in the constructor: the program's compressor is built before main.
void BandedDxtCompressor::startHelpersLocked() {
    try {
        // Helpers are numbered from 1 because the caller always takes band 0. Every frame calls
        // this again, and it adds only the helpers still missing.
        while (!helperRefused && static_cast<int32_t>(helpers.size()) + 1 < bands)
            helpers.emplace_back(&BandedDxtCompressor::helperLoop, this, static_cast<int32_t>(helpers.size()) + 1,
                                 frameNumber);
    } catch (const std::system_error&) {
        helperRefused = true;   // fewer helpers: frames are cut into fewer bands
    }
}

void BandedDxtCompressor::scaleAndCompressBlockRows(int32_t mode, const BilinearScaler& scaler, const uint8_t* source,
                                                    uint8_t* destination, int32_t width, int32_t height,
                                                    int32_t firstBlockRow, int32_t endBlockRow,
                                                    ScaleWorkspace& workspace) {
    const int32_t alignedWidth = alignToBlock(width);
    const size_t rowBytes = static_cast<size_t>(alignedWidth) * 4;
    const size_t pixelBytes = static_cast<size_t>(width) * 4;
    // Each row holds alignedWidth / 4 blocks, at 8 or 16 bytes each as in compressBand.
    const size_t blockRowBytes = static_cast<size_t>(alignedWidth / 4) * (mode == 0 ? 8 : 16);
    workspace.cache.forget();   // rows stretched from the frame before
    // The padding columns are transparent black. The scaler writes only width pixels a row, so
    // they are cleared here once: the buffer can hold a wider recording's pixels there.
    workspace.blockRow.resize(rowBytes * 4);
    uint8_t* rows = workspace.blockRow.data();
    for (int32_t i = 0; i < 4; ++i)
        std::memset(rows + static_cast<size_t>(i) * rowBytes + pixelBytes, 0, rowBytes - pixelBytes);
    for (int32_t blockRow = firstBlockRow; blockRow < endBlockRow; ++blockRow) {
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t y = blockRow * 4 + i;
            uint8_t* row = rows + static_cast<size_t>(i) * rowBytes;
            // Rows below the source height are zeroed. With the padding columns cleared above,
            // they make whole transparent black rows.
            if (y < height)
                scaler.scaleRow(source, y, row, workspace.cache);
            else
                std::memset(row, 0, pixelBytes);
        }
        // Each block row has its own place in destination, so bands never write over each other.
        uint8_t* out = destination + static_cast<size_t>(blockRow) * blockRowBytes;
        if (mode == 0)
            compressDxt1(rows, out, alignedWidth, 4);
        else
            compressDxt5(rows, out, alignedWidth, 4, 0);
    }
}

void BandedDxtCompressor::compressScaled(int32_t mode, const uint8_t* source, int32_t sourceWidth,
                                         int32_t sourceHeight, uint8_t* destination, int32_t width, int32_t height) {
    // Any non-positive size leaves destination untouched.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // A source of whole blocks at the recording size is compressed where it lies.
    if (sourceWidth == width && sourceHeight == height && width % 4 == 0 && height % 4 == 0) {
        compress(mode, source, destination, width, height);
        return;
    }
    // The band count of 1 is replaced in compressFrame by the number of helpers plus one.
    Frame given{mode, source, destination, width, height, 1, true};
    {
        std::lock_guard<std::mutex> guard(lock);
        // Configured while no band is running: compressFrame returns only after every band
        // finishes, so no helper reads the scaler now.
        if (!scaler.configuredFor(sourceWidth, sourceHeight, width, height))
            scaler.configure(sourceWidth, sourceHeight, width, height);
    }
    compressFrame(given);
}

void BandedDxtCompressor::compress(int32_t mode, const uint8_t* source, uint8_t* destination, int32_t width,
                                   int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    compressFrame(Frame{mode, source, destination, width, height, 1, false});
}

void BandedDxtCompressor::compressFrame(const Frame& f) {
    Frame given = f;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Starting helpers here means the first frame starts them even when startHelpers was never
        // called.
        startHelpersLocked();
        given.bands = static_cast<int32_t>(helpers.size()) + 1;
        frame = given;
        ++frameNumber;
        // Only the helper bands are counted; the caller compresses band 0 below.
        bandsPending = given.bands - 1;
    }
    // With no helpers there is no one to wake, and bandsPending is already 0.
    if (given.bands > 1)
        frameGiven.notify_all();
    compressBand(given, 0);
    std::unique_lock<std::mutex> guard(lock);
    // Waiting for every helper means source and destination are no longer read or written once
    // this returns.
    bandsFinished.wait(guard, [&] { return bandsPending == 0; });
}
