// The frame compressor: main-thread read-back, the worker's scaling and compression and the
// writer's taking of frames (used by HapMovieRecorder and ofxHapRecorderThread).
#include "DxtFrameCompressor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "RecorderMath.h"
#include "ofAppRunner.h"

DxtFrameCompressor dxtFrameCompressor(0, 3);

DxtFrameCompressor::DxtFrameCompressor(int32_t mode_, int32_t slotCount_, int32_t bands)
    : slotCount(slotCount_), mode(mode_), bandedCompressor(bands) {}

DxtFrameCompressor::~DxtFrameCompressor() {
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        stopRequested = true;
    }
    frameFlagged.notify_all();
    if (worker.joinable())
        worker.join();
    freeSlots();
}

std::unique_lock<std::mutex> DxtFrameCompressor::lockWhenIdle() {
    std::unique_lock<std::mutex> lock(handOffLock);
    becameIdle.wait(lock, [this] { return !compressing && !anySlotInUse(); });
    return lock;
}

bool DxtFrameCompressor::anySlotInUse() const {
    if (!slots)
        return false;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].inUse)
            return true;
    return false;
}

bool DxtFrameCompressor::reallocate(int32_t width, int32_t height) {
    std::unique_lock<std::mutex> lock = lockWhenIdle();
    freeSlots();
    recordWidth = recordHeight = alignedWidth = alignedHeight = -1;
    slotSize = UINT64_MAX;
    // The frame waiting for the worker, and those in the read-back ring, were meant for the
    // old slots.
    waitingCount = 0;
    writeIndex = 0;
    readIndex = -1;
    const int64_t w = alignToBlock(width), h = alignToBlock(height);
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max()) {
        refused = true;   // a frame of more than 2^31 pixels a side is more than any memory
        return false;
    }
    const uint64_t pixelCount = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const uint64_t size = mode == 0 ? pixelCount / 2 : pixelCount;
    std::unique_ptr<FrameSlot[]> made(new (std::nothrow) FrameSlot[slotCount]);
    for (int32_t i = 0; made && i < slotCount; ++i) {
        // Not written here: their pages are faulted in by the toucher, off this thread.
        made[i].data.reset(new (std::nothrow) uint8_t[size]);
        made[i].size = size;
        if (!made[i].data)
            made.reset();
    }
    if (!made) {
        refused = true;
        return false;
    }
    slots = std::move(made);
    slotSize = size;
    recordWidth = width;
    recordHeight = height;
    alignedWidth = static_cast<int32_t>(w);
    alignedHeight = static_cast<int32_t>(h);
    startTouching();
    lock.unlock();
    forgetReadBacks();
    return true;
}

void DxtFrameCompressor::startTouching() {
    std::vector<std::pair<uint8_t*, uint64_t>> ranges;
    for (int32_t i = 0; i < slotCount; ++i)
        ranges.emplace_back(slots[i].data.get(), slots[i].size);
    stopTouching = false;
    try {
        slotToucher = std::thread([this, ranges] {
            const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
            // A step at a time, so that freeing the slots waits for one step at most.
            constexpr uintptr_t step = uintptr_t{256} << 10;
            for (const auto& range : ranges) {
                const uintptr_t begin = (reinterpret_cast<uintptr_t>(range.first) + page - 1) / page * page;
                const uintptr_t end = (reinterpret_cast<uintptr_t>(range.first) + range.second) / page * page;
                for (uintptr_t at = begin; at < end && !stopTouching; at += step) {
                    // Faulted in as if written, the contents left to the worker: nothing to
                    // race with. Kernels without it (before 5.14) leave the first
                    // compressions to fault the pages.
                    if (::madvise(reinterpret_cast<void*>(at), std::min(step, end - at), MADV_POPULATE_WRITE) != 0)
                        return;
                }
            }
        });
    } catch (const std::system_error&) {
        // No thread: the first compressions fault the pages in.
    }
}

void DxtFrameCompressor::stopTouchingSlots() {
    stopTouching = true;
    if (slotToucher.joinable())
        slotToucher.join();
}

void DxtFrameCompressor::forgetReadBacks() {
    for (uint64_t& image : transferredImages)
        image = 0;
}

void DxtFrameCompressor::startWorker() {
    if (!worker.joinable()) {
        stopRequested = false;
        worker = std::thread(&DxtFrameCompressor::compressLoop, this);
    }
    // Other instances (tests) release their own GL objects.
    if (this == &dxtFrameCompressor && !releaseRegistered) {
        ofAddContextReleaseCallback([this] {
            releaseRegistered = false;
            release();
        });
        releaseRegistered = true;
    }
}

bool DxtFrameCompressor::prepare(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return true;   // no frame can have that size
    if (!sizedFor(width, height) && !reallocate(width, height))
        return false;
    bandedCompressor.startHelpers();
    startWorker();
    return true;
}

bool DxtFrameCompressor::sizedFor(int32_t width, int32_t height) const {
    return slots && width == recordWidth && height == recordHeight;
}

bool DxtFrameCompressor::acceptFrame() {
    std::lock_guard<std::mutex> lock(handOffLock);
    if ((compressing ? 1 : 0) + waitingCount >= 2) {
        ++framesDropped;
        return false;
    }
    return true;
}

void DxtFrameCompressor::addFrame(const ofTexture& texture) {
    addFrame(texture, truncateToInt32(texture.getWidth()), truncateToInt32(texture.getHeight()));
}

void DxtFrameCompressor::addFrame(const ofTexture& texture, int32_t width, int32_t height) {
    const int32_t sourceWidth = truncateToInt32(texture.getWidth()), sourceHeight = truncateToInt32(texture.getHeight());
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    if (!sizedFor(width, height) && !reallocate(width, height))
        return;
    if (!acceptFrame())
        return;
    ++readsMade;
    // Before this frame's transfer, which waits for the texture's drawing: the worker starts on
    // the frame at once.
    deliverFrame();
    if (sourceWidth != ringWidth || sourceHeight != ringHeight) {
        // The ring is made again at the new size: what it holds is lost.
        forgetReadBacks();
        ringWidth = sourceWidth;
        ringHeight = sourceHeight;
    }
    // Waits for the texture's own drawing only, not for drawings that sample it.
    reader.transfer(texture, PboFrameReader::Rgba);
    noteTransfer(readsMade);
    startWorker();
    ++framesSubmitted;
}

void DxtFrameCompressor::noteTransfer(uint64_t image) {
    transferredImages[2] = transferredImages[1];
    transferredImages[1] = transferredImages[0];
    transferredImages[0] = image;
}

bool DxtFrameCompressor::copyWaiting(int32_t copy) const {
    for (int32_t i = 0; i < waitingCount; ++i)
        if (waiting[i] == copy)
            return true;
    return false;
}

int32_t DxtFrameCompressor::freeCopy() const {
    for (int32_t i = 0; i < CopyCount; ++i)
        if (!(compressing && workerCopy == i) && !copyWaiting(i))
            return i;
    return NoCopy;
}

bool DxtFrameCompressor::copyOut(int transfersAgo, SourceCopy& copy) {
    const size_t bytes = static_cast<size_t>(ringWidth) * static_cast<size_t>(ringHeight) * 4;
    if (reader.bytes() != static_cast<int64_t>(bytes))
        return false;
    if (copy.capacity < bytes + 16) {
        copy.pixels.reset();
        copy.capacity = 0;
        copy.pixels.reset(new (std::nothrow) uint8_t[bytes + 16]);
        if (!copy.pixels) {
            refused = true;
            return false;
        }
        copy.capacity = bytes + 16;
    }
    const uint8_t* mapped = reader.map(transfersAgo);
    if (mapped)
        std::memcpy(copy.pixels.get(), mapped, bytes);
    // Unmapped at once: the copy is what the worker reads, so the next transfer into this
    // buffer never meets a reader.
    reader.unmap();
    copy.width = ringWidth;
    copy.height = ringHeight;
    return mapped != nullptr;
}

void DxtFrameCompressor::deliverFrame() {
    // Frame r hands on image r - 2, wherever the ring holds it.
    const uint64_t wanted = readsMade > 2 ? readsMade - 2 : 0;
    int transfersAgo = -1;
    for (int i = 0; i < 3 && wanted != 0; ++i)
        if (transferredImages[i] == wanted)
            transfersAgo = i;
    int32_t target = NoCopy;
    if (transfersAgo >= 0) {
        {
            std::lock_guard<std::mutex> lock(handOffLock);
            target = freeCopy();   // the drop test left one; the worker only frees others
        }
        if (target != NoCopy && copyOut(transfersAgo, copies[target]))
            copies[target].image = wanted;
        else
            target = NoCopy;
    }
    // The first two frames of a recording have no image yet: the worker counts a compression
    // of nothing and leaves its slot as it was. They only fill the pipeline, so that the writer,
    // which takes the slot before the newest once more than the ring's count are compressed,
    // never takes them. Later, an image the ring lost (a read-back made again at a new size) or
    // could not copy goes to no slot: a slot left as it was would hold an image compressed
    // three frames before, and the writer would take it. The image is counted as skipped.
    if (target == NoCopy && wanted != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        waiting[waitingCount++] = target;   // the drop test left room
    }
    frameFlagged.notify_one();
}

void DxtFrameCompressor::release() {
    {
        std::unique_lock<std::mutex> lock = lockWhenIdle();
        waitingCount = 0;
        freeSlots();
        for (SourceCopy& copy : copies)
            copy = SourceCopy();
        recordWidth = recordHeight = alignedWidth = alignedHeight = -1;   // the next frame makes everything again
        slotSize = UINT64_MAX;
    }
    forgetReadBacks();
    ringWidth = ringHeight = 0;
    refused = false;
    reader.release();
}

void DxtFrameCompressor::resetFrameStatistics() {
    framesSubmitted = 0;
    framesCompressed = 0;
    framesDropped = 0;
    framesSkipped = 0;
    framesTaken = 0;
}

void DxtFrameCompressor::restartRing() {
    std::unique_lock<std::mutex> lock = lockWhenIdle();
    compressedCount = 0;
    consumedCount = 0;
    writeIndex = 0;
    readIndex = -1;
    waitingCount = 0;
    // What the read-back ring and the slots hold is none of the next recording's images.
    readsMade = 0;
    forgetReadBacks();
    lastImageTaken = 0;
    for (int32_t i = 0; slots && i < slotCount; ++i)
        slots[i].image = 0;
}

int32_t DxtFrameCompressor::chooseSlot() {
    int32_t candidate = writeIndex;
    for (int32_t examined = 0; examined <= slotCount; ++examined) {
        candidate = (candidate + 1) % slotCount;
        if (!slots[candidate].inUse) {
            writeIndex = candidate;
            slots[candidate].inUse = true;
            return candidate;
        }
    }
    return -1;
}

void DxtFrameCompressor::compressLoop() {
    std::unique_lock<std::mutex> lock(handOffLock);
    while (!stopRequested) {
        if (waitingCount == 0) {
            frameFlagged.wait(lock, [this] { return stopRequested || waitingCount > 0; });
            continue;
        }
        const int32_t copy = waiting[0];
        waiting[0] = waiting[1];
        --waitingCount;
        const int32_t slot = chooseSlot();
        if (slot < 0) {
            // Nowhere to compress: the frame is skipped and counted.
            ++framesDropped;
            continue;
        }
        compressing = true;
        workerCopy = copy;
        const SourceCopy* source = workerCopy == NoCopy ? nullptr : &copies[workerCopy];
        const uint64_t image = source ? source->image : 0;
        const int32_t w = recordWidth, h = recordHeight;
        lock.unlock();

        if (source)
            bandedCompressor.compressScaled(mode, source->pixels.get(), source->width, source->height,
                                            slots[slot].data.get(), w, h);

        lock.lock();
        slots[slot].inUse = false;
        slots[slot].image = image;
        ++compressedCount;
        ++framesCompressed;
        compressing = false;
        workerCopy = NoCopy;
        becameIdle.notify_all();
    }
}

bool DxtFrameCompressor::hasFrame() {
    std::lock_guard<std::mutex> lock(handOffLock);
    const uint64_t count = static_cast<uint64_t>(slotCount);
    return slots && compressedCount > count && compressedCount - count > consumedCount;
}

uint8_t* DxtFrameCompressor::getFrame(uint64_t& size) {
    std::lock_guard<std::mutex> lock(handOffLock);
    if (!slots) {
        readIndex = -1;
        size = 0;
        return nullptr;
    }
    readIndex = writeIndex - 1 < 0 ? slotCount - 1 : writeIndex - 1;
    FrameSlot& slot = slots[readIndex];
    slot.inUse = true;
    size = slot.size;
    return slot.data.get();
}

void DxtFrameCompressor::releaseFrame(bool written) {
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        if (readIndex < 0 || !slots)
            return;
        FrameSlot& slot = slots[readIndex];
        // A writer that has fallen behind takes the same image again; the read-backs between
        // the last image written and this one will never be written.
        if (written && slot.image > lastImageTaken) {
            framesSkipped += slot.image - lastImageTaken - 1;
            lastImageTaken = slot.image;
            ++framesTaken;
        }
        slot.inUse = false;
        ++consumedCount;
    }
    becameIdle.notify_all();
}

void DxtFrameCompressor::freeSlots() {
    stopTouchingSlots();
    slots.reset();
}
