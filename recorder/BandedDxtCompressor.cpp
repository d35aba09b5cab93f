// BandedDxtCompressor: a frame's block rows shared out between helper threads and the caller;
// see BandedDxtCompressor.h.
#include "BandedDxtCompressor.h"

#include <algorithm>
#include <system_error>

#include "DxtBlockCompression.h"

BandedDxtCompressor::BandedDxtCompressor(int32_t bands_) : bands(std::max<int32_t>(1, bands_)) {}

BandedDxtCompressor::~BandedDxtCompressor() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    frameGiven.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
}

int32_t BandedDxtCompressor::bandsForThisMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int32_t>(std::clamp(cores, 1u, 4u));
}

// Block rows are cut evenly; a band of block rows is a run of whole pixel rows in the source
// and a run of whole blocks in the packed destination.
void BandedDxtCompressor::compressBand(const Frame& f, int32_t band) const {
    const int32_t blockRows = f.height / 4;
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(blockRows) * band / f.bands);
    const int32_t end = static_cast<int32_t>(static_cast<int64_t>(blockRows) * (band + 1) / f.bands);
    if (end <= first)
        return;
    const size_t sourceRowBytes = static_cast<size_t>(f.width) * 4;
    const size_t blockBytes = f.mode == 0 ? 8 : 16;
    const size_t blockRowBytes = static_cast<size_t>(f.width / 4) * blockBytes;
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
        frameGiven.wait(guard, [&] { return stopping || frameNumber != done; });
        if (stopping)
            return;
        done = frameNumber;
        const Frame given = frame;
        guard.unlock();
        compressBand(given, band);
        guard.lock();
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
        while (!helperRefused && static_cast<int32_t>(helpers.size()) + 1 < bands)
            helpers.emplace_back(&BandedDxtCompressor::helperLoop, this, static_cast<int32_t>(helpers.size()) + 1,
                                 frameNumber);
    } catch (const std::system_error&) {
        helperRefused = true;   // fewer helpers: frames are cut into fewer bands
    }
}

void BandedDxtCompressor::compress(int32_t mode, const uint8_t* source, uint8_t* destination, int32_t width,
                                   int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    Frame given{mode, source, destination, width, height, 1};
    {
        std::lock_guard<std::mutex> guard(lock);
        startHelpersLocked();
        given.bands = static_cast<int32_t>(helpers.size()) + 1;
        frame = given;
        ++frameNumber;
        bandsPending = given.bands - 1;
    }
    if (given.bands > 1)
        frameGiven.notify_all();
    compressBand(given, 0);
    std::unique_lock<std::mutex> guard(lock);
    bandsFinished.wait(guard, [&] { return bandsPending == 0; });
}
