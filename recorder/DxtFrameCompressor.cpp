// The frame compressor: main-thread read-back, the worker's compression and the writer's
// taking of frames (used by HapMovieRecorder and ofxHapRecorderThread).
#include "DxtFrameCompressor.h"

#include "RecorderMath.h"
#include "ofAppRunner.h"

DxtFrameCompressor dxtFrameCompressor(0, 3);

DxtFrameCompressor::DxtFrameCompressor(int32_t mode_, int32_t slotCount_)
    : slotCount(slotCount_), mode(mode_) {}

DxtFrameCompressor::~DxtFrameCompressor() {
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        stopRequested = true;
    }
    frameFlagged.notify_all();
    if (worker.joinable())
        worker.join();
    freeSlots();
    pixels.clear();
}

std::unique_lock<std::mutex> DxtFrameCompressor::lockWhenIdle() {
    std::unique_lock<std::mutex> lock(handOffLock);
    becameIdle.wait(lock, [this] { return !busy && !anySlotInUse(); });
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

void DxtFrameCompressor::reallocate(float width, float height) {
    std::unique_lock<std::mutex> lock = lockWhenIdle();
    sourceWidth = truncateToInt32(width);
    sourceHeight = truncateToInt32(height);
    alignedWidth = alignToBlock(sourceWidth);
    alignedHeight = alignToBlock(sourceHeight);
    readDirectly = alignedWidth == sourceWidth && alignedHeight == sourceHeight;
    freeSlots();
    const uint64_t pixelCount = static_cast<uint64_t>(alignedWidth) * static_cast<uint64_t>(alignedHeight);
    slotSize = mode == 0 ? pixelCount * 3 / 6 : pixelCount;
    slots.reset(new FrameSlot[slotCount]);
    for (int32_t i = 0; i < slotCount; ++i) {
        slots[i].data.reset(new uint8_t[slotSize]);
        slots[i].size = slotSize;
    }
    writeIndex = 0;
    readIndex = -1;
    // The pixels waiting for the worker and those in the read-back ring are of the old size.
    frameReady = false;
    readsInRing[0] = readsInRing[1] = 0;
    busy = true;
    lock.unlock();

    pixels.allocate(alignedWidth, alignedHeight, 4);
    if (readDirectly)
        fbo.clear();
    else
        fbo.allocate(alignedWidth, alignedHeight, GL_RGBA, 0);
}

void DxtFrameCompressor::addFrame(const ofTexture& texture) {
    // The software rasteriser runs the frame's drawing (a scaling among it) when the read-back
    // needs it. Run first, it gives the worker that long to finish the previous frame before
    // it is tested for busy; the read-back would have waited for it all the same.
    glFinish();
    if (static_cast<float>(sourceWidth) != texture.getWidth() ||
        static_cast<float>(sourceHeight) != texture.getHeight()) {
        reallocate(texture.getWidth(), texture.getHeight());   // returns holding busy
    } else {
        std::lock_guard<std::mutex> lock(handOffLock);
        if (busy) {
            ++framesDropped;
            return;
        }
        busy = true;
    }

    // Under llvmpipe a textured draw of a whole frame costs several times a copy, so the
    // texture is drawn only where its sides need padding to whole blocks.
    if (readDirectly) {
        reader.read(texture, pixels, PboFrameReader::Rgba);
    } else {
        // The padding columns and rows are never drawn: they keep the buffer's cleared black.
        fbo.begin();
        texture.draw(0, 0);
        fbo.end();
        reader.read(fbo, pixels, PboFrameReader::Rgba);
    }
    // Without a frame buffer the read-back gives no pixels of the size the worker compresses.
    const bool usable = pixels.getWidth() == alignedWidth && pixels.getHeight() == alignedHeight &&
                        pixels.getNumChannels() == 4;
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        // The read-back ring hands out the read made two reads ago.
        pixelsImage = readsInRing[0];
        readsInRing[0] = readsInRing[1];
        readsInRing[1] = ++readsMade;
        frameReady = usable;
        busy = false;
    }
    frameFlagged.notify_one();

    if (!worker.joinable()) {
        stopRequested = false;
        worker = std::thread(&DxtFrameCompressor::compressLoop, this);
    }
    // Other instances (tests) release their own GL objects.
    if (this == &dxtFrameCompressor && !releaseRegistered) {
        ofAddContextReleaseCallback([this] { release(); });
        releaseRegistered = true;
    }
    ++framesSubmitted;
}

void DxtFrameCompressor::release() {
    fbo.clear();
    reader.release();
    sourceWidth = sourceHeight = -1;   // the next frame makes the GL objects again
    releaseRegistered = false;
}

void DxtFrameCompressor::releaseFrameBuffers() {
    {
        std::unique_lock<std::mutex> lock = lockWhenIdle();
        freeSlots();
        frameReady = false;
        readsInRing[0] = readsInRing[1] = 0;
    }
    // The worker touches the pixels only for a ready frame, and none is now.
    pixels.clear();
    fbo.clear();
    reader.release();
    sourceWidth = sourceHeight = -1;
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
    frameReady = false;
    // What the read-back ring and the slots hold is none of the next recording's images.
    readsMade = 0;
    readsInRing[0] = readsInRing[1] = 0;
    pixelsImage = 0;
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

int32_t DxtFrameCompressor::takeReadyFrame() {
    if (!frameReady || busy)
        return NoFrame;
    busy = true;
    const int32_t slot = chooseSlot();
    if (slot < 0) {
        // Nowhere to compress: the frame is skipped and counted.
        ++framesDropped;
        frameReady = false;
        busy = false;
    }
    return slot;
}

void DxtFrameCompressor::compressLoop() {
    std::unique_lock<std::mutex> lock(handOffLock);
    while (!stopRequested) {
        const int32_t slot = takeReadyFrame();
        if (slot == NoFrame) {
            frameFlagged.wait(lock, [this] { return stopRequested || (frameReady && !busy); });
            continue;
        }
        if (slot < 0) {
            becameIdle.notify_all();
            continue;
        }
        const uint64_t image = pixelsImage;
        lock.unlock();

        bandedCompressor.compress(mode, pixels.getData(), slots[slot].data.get(), alignedWidth, alignedHeight);

        lock.lock();
        slots[slot].inUse = false;
        slots[slot].image = image;
        ++compressedCount;
        ++framesCompressed;
        frameReady = false;
        busy = false;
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
    slots.reset();
}
