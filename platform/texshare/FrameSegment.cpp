// FrameSegment: one sender's frame in shared memory, written by TextureShareSender and read
// by SpoutReceiver; see FrameSegment.h.
#include "FrameSegment.h"

#include "MappingGuard.h"
#include "ObjectNames.h"
#include "WaitBudget.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <sys/mman.h>

namespace texshare {

namespace {

constexpr uint32_t frameMagic = 0x46545856;  // "VXTF"
constexpr uint32_t frameVersion = 1;
constexpr uint32_t pixelFormatRgba8 = 1;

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

namespace {

// The header as read from the descriptor: plain values, no longer shared.
struct HeaderCopy {
    uint32_t magic, version, width, height, pixelFormat, reserved;
    uint64_t frameSize, sequence;
};
static_assert(sizeof(HeaderCopy) == sizeof(FrameHeader), "the same fields");
constexpr size_t sequenceOffset = offsetof(HeaderCopy, sequence);
constexpr int readAttempts = 2;

}  // namespace

bool FrameSegment::readState(FrameState& state) {
    HeaderCopy h{};
    size_t objectSize = 0;
    if (!memory.readAt(0, &h, sizeof h) || !memory.currentSize(objectSize)) return false;
    const uint64_t bytes = frameBytes(h.width, h.height);
    const bool sound = h.magic == frameMagic && h.version == frameVersion && h.pixelFormat == pixelFormatRgba8 &&
                       h.width >= 1 && h.height >= 1 && h.width <= maxFrameDimension &&
                       h.height <= maxFrameDimension && h.frameSize == bytes;
    if (!sound) return false;
    const uint64_t needed = pixelOffset + bytes;
    // The frame there now lost its end, and what grows back is zeros: it is never taken.
    if (needed > objectSize) {
        damagedThrough = std::max(damagedThrough, h.sequence);
        return false;
    }
    // A segment mapped while it was cut short, or spoiled by a fault, is mapped again at the
    // object's size.
    std::string error;
    if ((needed > memory.size() || remapNeeded) && !memory.map(size_t(needed), error)) return false;
    remapNeeded = false;
    state.width = h.width;
    state.height = h.height;
    state.sequence = h.sequence;
    return true;
}

bool FrameSegment::readSequence(uint64_t& sequence) const {
    return memory.readAt(sequenceOffset, &sequence, sizeof sequence);
}

FrameSegment::ReadResult FrameSegment::readFrame(uint32_t w, uint32_t h, uint64_t& sequence,
                                                 const std::function<void(const uint8_t*)>& consume) {
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        FrameState state;
        if (!readState(state) || state.width != w || state.height != h) return ReadResult::Invalid;
        if (state.sequence == 0) return ReadResult::NoFrameYet;
        uint64_t before = state.sequence;
        const bool settled = waitWithinBudget([&] { return readSequence(before) && (before & 1) == 0; });
        if (!settled) return ReadResult::Busy;
        if (before == 0) return ReadResult::NoFrameYet;
        if (before == sequence || before <= damagedThrough) return ReadResult::Unchanged;
        {
            // Sizes were checked against the object just now; the guard covers a shrink since.
            const uint8_t* pixels = memory.data() + pixelOffset;
            MappingGuard guard(pixels, size_t(frameBytes(w, h)));
            consume(pixels);
            if (guard.faulted()) {
                damagedThrough = std::max(damagedThrough, before);
                remapNeeded = true;   // the guard put zero pages in place of the object's
                return ReadResult::Faulted;
            }
        }
        uint64_t after = 0;
        if (readSequence(after) && after == before) {
            sequence = before;
            return ReadResult::Read;
        }
    }
    return ReadResult::Torn;
}

}  // namespace texshare
