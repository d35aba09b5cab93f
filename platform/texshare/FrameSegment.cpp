// FrameSegment: one sender's frames in shared memory, written by TextureShareSender and read
// by SpoutReceiver; see FrameSegment.h.
#include "FrameSegment.h"

#include "MappingGuard.h"
#include "ObjectNames.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <sys/mman.h>
#include <thread>

namespace texshare {

namespace {

constexpr uint32_t frameMagic = 0x46545856;  // "VXTF"
constexpr uint32_t frameVersion = 2;
constexpr uint32_t pixelFormatRgba8 = 1;
constexpr uint32_t slotCount = 2;

uint64_t frameBytes(uint32_t width, uint32_t height) { return uint64_t(width) * height * 4; }

// Frame n (from 1) has the sequence 2n and goes into slot n % 2.
uint32_t slotOf(uint64_t sequence) { return uint32_t((sequence / 2) % slotCount); }

// The byte of the object whose lock stands for a slot: readers hold it shared while they copy
// the slot, the sender exclusively while it writes the slot.
size_t lockByteOf(uint32_t slot) { return slot; }

// How long the sender waits for a reader to finish copying the slot it is to write next: long
// enough for a copy of the frame on a busy machine, short enough that a stopped reader holds
// the sender up once for no more than this.
std::chrono::microseconds readerWait(uint64_t bytes) {
    return std::chrono::milliseconds(20) + std::chrono::microseconds(bytes / 256);  // 256 MB/s
}

}  // namespace

// Every field is atomic: another process may change any of them at any time.
struct FrameHeader {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> version;
    std::atomic<uint32_t> width;
    std::atomic<uint32_t> height;
    std::atomic<uint32_t> pixelFormat;
    std::atomic<uint32_t> slotCount;
    std::atomic<uint64_t> frameSize;
    std::atomic<uint64_t> published;                   // the newest whole frame's sequence
    std::atomic<uint64_t> slotSequence[texshare::slotCount];   // odd while the slot is written
};
static_assert(sizeof(FrameHeader) <= FrameSegment::pixelOffset, "pixels follow the header");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

FrameHeader* FrameSegment::header() const { return reinterpret_cast<FrameHeader*>(memory.data()); }

size_t FrameSegment::objectSize(uint32_t width, uint32_t height) {
    return pixelOffset + slotCount * size_t(frameBytes(width, height));
}

size_t FrameSegment::frameOffset(uint64_t sequence, uint32_t width, uint32_t height) {
    return pixelOffset + slotOf(sequence) * size_t(frameBytes(width, height));
}

std::unique_ptr<FrameSegment> FrameSegment::create(uint64_t segmentId, uint32_t width, uint32_t height,
                                                   std::string& error, bool& idTaken) {
    idTaken = false;
    if (width == 0 || height == 0 || width > maxFrameDimension || height > maxFrameDimension) {
        error = "a frame needs 1 to " + std::to_string(maxFrameDimension) + " pixels a side";
        return nullptr;
    }
    std::unique_ptr<FrameSegment> segment(new FrameSegment(segmentId));
    const size_t size = objectSize(width, height);
    if (!segment->memory.create(frameSegmentObjectName(segmentId), size, error, idTaken)) return nullptr;
    segment->width = width;
    segment->height = height;
    segment->writeFixedFields();
    FrameHeader* h = segment->header();
    for (auto& sequence : h->slotSequence) sequence.store(0, std::memory_order_relaxed);
    h->published.store(0, std::memory_order_release);
    return segment;
}

void FrameSegment::writeFixedFields() const {
    FrameHeader* h = header();
    h->magic.store(frameMagic, std::memory_order_relaxed);
    h->version.store(frameVersion, std::memory_order_relaxed);
    h->width.store(width, std::memory_order_relaxed);
    h->height.store(height, std::memory_order_relaxed);
    h->pixelFormat.store(pixelFormatRgba8, std::memory_order_relaxed);
    h->slotCount.store(slotCount, std::memory_order_relaxed);
    h->frameSize.store(frameBytes(width, height), std::memory_order_relaxed);
}

bool FrameSegment::takeSlot(uint32_t slot) {
    if (memory.tryLockByte(lockByteOf(slot), true)) {
        slotHeldTooLong[slot] = false;
        return true;
    }
    // A reader that kept the slot past a whole wait is not waited for again until it lets go.
    if (slotHeldTooLong[slot]) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + readerWait(frameBytes(width, height));
    while (Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (memory.tryLockByte(lockByteOf(slot), true)) return true;
    }
    slotHeldTooLong[slot] = true;
    return false;
}

bool FrameSegment::publish(const uint8_t* pixels, std::string& error) {
    const size_t needed = objectSize(width, height);
    size_t size = 0;
    if (!memory.currentSize(size) || size < needed) {
        error = "the frame segment was cut short by another process";
        return false;
    }
    if (remapNeeded && !memory.map(needed, error)) return false;
    remapNeeded = false;
    // The slot after the newest frame's: readers of the newest frame are not written over.
    const uint64_t sequence = publishedSequence + 2;
    const uint32_t slot = slotOf(sequence);
    // Without the slot (a reader stopped in the middle of its copy), the frame is written all
    // the same; that reader finds its copy torn.
    const bool taken = takeSlot(slot);
    bool faulted = false;
    {
        // A cut from here on replaces the whole mapping with private pages: the rest of the
        // frame and its sequences go there, out of every reader's sight, and the slot stays
        // marked as being written.
        MappingGuard guard(memory.data(), memory.size());
        FrameHeader* h = header();
        writeFixedFields();
        h->slotSequence[slot].store(sequence - 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        std::memcpy(memory.data() + frameOffset(sequence, width, height), pixels, frameBytes(width, height));
        h->slotSequence[slot].store(sequence, std::memory_order_release);
        h->published.store(sequence, std::memory_order_release);
        faulted = guard.faulted();
    }
    if (taken) memory.unlockByte(lockByteOf(slot));
    if (faulted) {
        remapNeeded = true;
        error = "the frame segment was cut short by another process while the frame was written";
        return false;
    }
    publishedSequence = sequence;
    return true;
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
    uint32_t magic, version, width, height, pixelFormat, slotCount;
    uint64_t frameSize, published;
    uint64_t slotSequence[texshare::slotCount];
};
static_assert(sizeof(HeaderCopy) == sizeof(FrameHeader), "the same fields");
constexpr int readAttempts = 3;

}  // namespace

bool FrameSegment::readState(FrameState& state) {
    HeaderCopy h{};
    size_t objectSize = 0;
    if (!memory.readAt(0, &h, sizeof h) || !memory.currentSize(objectSize)) return false;
    const uint64_t bytes = frameBytes(h.width, h.height);
    const bool sound = h.magic == frameMagic && h.version == frameVersion && h.pixelFormat == pixelFormatRgba8 &&
                       h.slotCount == slotCount && h.width >= 1 && h.height >= 1 &&
                       h.width <= maxFrameDimension && h.height <= maxFrameDimension && h.frameSize == bytes &&
                       h.published % 2 == 0;
    if (!sound) return false;
    const uint64_t needed = pixelOffset + slotCount * bytes;
    // The frames there now lost their end, and what grows back is zeros: they are never taken.
    // (Or another process wrote a size into the header that the object does not hold; either
    // way only these frames are refused, and the sender's next ones are read.)
    if (needed > objectSize) {
        for (uint32_t slot = 0; slot < slotCount; ++slot) damagedSequence[slot] = h.slotSequence[slot];
        return false;
    }
    // A segment mapped while it was cut short, or spoiled by a fault, is mapped again at the
    // object's size.
    std::string error;
    if ((needed > memory.size() || remapNeeded) && !memory.map(size_t(needed), error)) return false;
    remapNeeded = false;
    state.width = h.width;
    state.height = h.height;
    state.sequence = h.published;
    return true;
}

bool FrameSegment::readSlotSequence(uint32_t slot, uint64_t& sequence) const {
    return memory.readAt(offsetof(HeaderCopy, slotSequence) + slot * sizeof sequence, &sequence, sizeof sequence);
}

FrameSegment::ReadResult FrameSegment::readFrame(uint32_t w, uint32_t h, uint64_t& sequence,
                                                 const std::function<void(const uint8_t*)>& consume) {
    ReadResult missed = ReadResult::Torn;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        FrameState state;
        if (!readState(state) || state.width != w || state.height != h) return ReadResult::Invalid;
        const uint64_t newest = state.sequence;
        if (newest == 0) return ReadResult::NoFrameYet;
        const uint32_t slot = slotOf(newest);
        if (newest == sequence || newest == damagedSequence[slot]) return ReadResult::Unchanged;
        // Holding the slot keeps a sender that follows the protocol from writing over it.
        // Refused, the sender has begun the frame after the next: the next attempt takes that.
        if (!memory.tryLockByte(lockByteOf(slot), false)) {
            missed = ReadResult::Busy;
            continue;
        }
        uint64_t before = 0, after = 0;
        bool faulted = false;
        if (readSlotSequence(slot, before) && before == newest) {
            // Sizes were checked against the object just now; the guard covers a shrink since.
            const uint8_t* pixels = memory.data() + frameOffset(newest, w, h);
            MappingGuard guard(pixels, size_t(frameBytes(w, h)));
            consume(pixels);
            faulted = guard.faulted();
            if (!faulted) readSlotSequence(slot, after);
        }
        memory.unlockByte(lockByteOf(slot));
        if (faulted) {
            damagedSequence[slot] = newest;
            remapNeeded = true;   // the guard put zero pages in place of the object's
            return ReadResult::Faulted;
        }
        if (before == newest && after == newest) {
            sequence = newest;
            return ReadResult::Read;
        }
        missed = ReadResult::Torn;
    }
    return missed;
}

}  // namespace texshare
