#include "FrameSegment.h"

#include "ObjectNames.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <thread>

namespace texshare {

namespace {

constexpr uint32_t frameMagic = 0x46545856;  // "VXTF"
constexpr uint32_t frameVersion = 1;
constexpr uint32_t pixelFormatRgba8 = 1;
constexpr int copyAttempts = 4;
// How long a reader waits for a frame being written before it gives up for this call.
constexpr std::chrono::milliseconds busyWait{20};

uint64_t frameBytes(uint32_t width, uint32_t height) { return uint64_t(width) * height * 4; }

}  // namespace

// Every field is atomic: another process may change any of them at any time.
struct FrameHeader {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> width;
    std::atomic<uint32_t> height;
    std::atomic<uint32_t> pixelFormat;
    std::atomic<uint32_t> reserved;
    std::atomic<uint64_t> frameSize;
    std::atomic<uint64_t> sequence;
};
static_assert(sizeof(FrameHeader) <= FrameSegment::pixelOffset, "pixels follow the header");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

FrameHeader* FrameSegment::header() const { return reinterpret_cast<FrameHeader*>(memory.data()); }

std::unique_ptr<FrameSegment> FrameSegment::create(uint64_t segmentId, uint32_t width, uint32_t height,
                                                   std::string& error, bool& idTaken) {
    idTaken = false;
    if (width == 0 || height == 0 || width > maxFrameDimension || height > maxFrameDimension) {
        error = "a frame needs 1 to " + std::to_string(maxFrameDimension) + " pixels a side";
        return nullptr;
    }
    std::unique_ptr<FrameSegment> segment(new FrameSegment(segmentId));
    const size_t size = pixelOffset + frameBytes(width, height);
    if (!segment->memory.create(frameSegmentObjectName(segmentId), size, error, idTaken)) return nullptr;
    segment->width = width;
    segment->height = height;
    FrameHeader* h = segment->header();
    h->magic.store(frameMagic, std::memory_order_relaxed);
    h->version.store(frameVersion, std::memory_order_relaxed);
    h->width.store(width, std::memory_order_relaxed);
    h->height.store(height, std::memory_order_relaxed);
    h->pixelFormat.store(pixelFormatRgba8, std::memory_order_relaxed);
    h->frameSize.store(frameBytes(width, height), std::memory_order_relaxed);
    h->sequence.store(0, std::memory_order_release);
    return segment;
}

void FrameSegment::publish(const uint8_t* pixels) {
    FrameHeader* h = header();
    const uint64_t sequence = h->sequence.load(std::memory_order_relaxed) & ~uint64_t(1);
    h->sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(memory.data() + pixelOffset, pixels, frameBytes(width, height));
    h->sequence.store(sequence + 2, std::memory_order_release);
}

void FrameSegment::unlink() { shm_unlink(frameSegmentObjectName(segmentId).c_str()); }

std::unique_ptr<FrameSegment> FrameSegment::open(uint64_t segmentId, std::string& error) {
    std::unique_ptr<FrameSegment> segment(new FrameSegment(segmentId));
    bool notFound = false;
    if (!segment->memory.openExisting(frameSegmentObjectName(segmentId), error, notFound) ||
        !segment->memory.map(pixelOffset, error))
        return nullptr;
    return segment;
}

bool FrameSegment::describesFrame(uint32_t w, uint32_t h) const {
    const FrameHeader* header = this->header();
    return header->magic.load(std::memory_order_relaxed) == frameMagic &&
           header->version.load(std::memory_order_relaxed) == frameVersion &&
           header->pixelFormat.load(std::memory_order_relaxed) == pixelFormatRgba8 &&
           header->width.load(std::memory_order_relaxed) == w &&
           header->height.load(std::memory_order_relaxed) == h &&
           w >= 1 && h >= 1 && w <= maxFrameDimension && h <= maxFrameDimension &&
           header->frameSize.load(std::memory_order_relaxed) == frameBytes(w, h) &&
           frameBytes(w, h) <= memory.size() - pixelOffset;
}

bool FrameSegment::frameSize(uint32_t& w, uint32_t& h) const {
    const uint32_t headerWidth = header()->width.load(std::memory_order_relaxed);
    const uint32_t headerHeight = header()->height.load(std::memory_order_relaxed);
    if (!describesFrame(headerWidth, headerHeight)) return false;
    w = headerWidth;
    h = headerHeight;
    return true;
}

FrameSegment::CopyResult FrameSegment::copyFrame(uint32_t w, uint32_t h, bool flipRows,
                                                 uint8_t* out) const {
    const FrameHeader* header = this->header();
    const auto deadline = std::chrono::steady_clock::now() + busyWait;
    const size_t rowBytes = size_t(w) * 4;
    for (int attempt = 0; attempt < copyAttempts; ++attempt) {
        uint64_t before = header->sequence.load(std::memory_order_acquire);
        while (before & 1) {
            if (std::chrono::steady_clock::now() > deadline) return CopyResult::Busy;
            std::this_thread::yield();
            before = header->sequence.load(std::memory_order_acquire);
        }
        if (before == 0) return CopyResult::NoFrameYet;
        // Checked after the counter: the copy below never leaves the mapping, whatever
        // the header says by then.
        if (!describesFrame(w, h)) return CopyResult::Invalid;
        const uint8_t* pixels = memory.data() + pixelOffset;
        if (flipRows) {
            for (uint32_t row = 0; row < h; ++row)
                std::memcpy(out + size_t(h - 1 - row) * rowBytes, pixels + size_t(row) * rowBytes, rowBytes);
        } else {
            std::memcpy(out, pixels, rowBytes * h);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (header->sequence.load(std::memory_order_relaxed) == before) return CopyResult::Copied;
    }
    return CopyResult::Busy;
}

}  // namespace texshare
