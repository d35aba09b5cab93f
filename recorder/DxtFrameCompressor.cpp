// The frame compressor: main-thread read-back, the worker's compression and the writer's
// taking of frames (used by HapMovieRecorder and ofxHapRecorderThread).
#include "DxtFrameCompressor.h"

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
    alignedWidth = alignToBlock(truncateToInt32(width));
    alignedHeight = alignToBlock(truncateToInt32(height));
    freeSlots();
    const uint64_t pixelCount = static_cast<uint64_t>(alignedWidth) * static_cast<uint64_t>(alignedHeight);
    slotSize = mode == 0 ? pixelCount * 3 / 6 : pixelCount;
    slots.reset(new FrameSlot[slotCount]);
    for (int32_t i = 0; i < slotCount; ++i) {
        slots[i].data.reset(new uint8_t[slotSize]());   // touched now, not by the first frames
        slots[i].size = slotSize;
    }
    writeIndex = 0;
    readIndex = -1;
    // The frame waiting for the worker, those in the read-back ring and an image drawn for
    // the next read-back are of the old size.
    frameReady = false;
    forgetReadBacks();
    busy = true;
    lock.unlock();

    fbo.clear();   // made again when a texture needs padding
    reader.unmap();
    reader.allocate(alignedWidth, alignedHeight, PboFrameReader::Rgba);
}

void DxtFrameCompressor::forgetReadBacks() {
    readsAtSize = 0;
    for (uint64_t& image : transferredImages)
        image = 0;
    pendingBuffer = nullptr;
    pendingImage = 0;
}

void DxtFrameCompressor::preparePadding() {
    if (!fbo.isAllocated() || fbo.getWidth() != static_cast<float>(alignedWidth) ||
        fbo.getHeight() != static_cast<float>(alignedHeight))
        fbo.allocate(alignedWidth, alignedHeight, GL_RGBA, 0);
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

void DxtFrameCompressor::prepare(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;   // no frame can have that size
    if (!sizedFor(width, height)) {
        reallocate(static_cast<float>(width), static_cast<float>(height));   // returns holding busy
        {
            std::lock_guard<std::mutex> lock(handOffLock);
            busy = false;
        }
        becameIdle.notify_all();
    }
    if (!wholeBlocks(width, height))
        preparePadding();
    bandedCompressor.startHelpers();
    startWorker();
}

bool DxtFrameCompressor::wholeBlocks(int32_t width, int32_t height) {
    return alignToBlock(width) == width && alignToBlock(height) == height;
}

// Sizes that round to the same whole blocks share the slots and the read-back ring.
bool DxtFrameCompressor::sizedFor(int32_t width, int32_t height) const {
    return slots && alignToBlock(width) == alignedWidth && alignToBlock(height) == alignedHeight;
}

bool DxtFrameCompressor::acceptFrame(float width, float height) {
    const int32_t w = truncateToInt32(width), h = truncateToInt32(height);
    if (!sizedFor(w, h)) {
        reallocate(width, height);   // returns holding busy
    } else {
        std::lock_guard<std::mutex> lock(handOffLock);
        if (busy) {
            ++framesDropped;
            return false;
        }
        busy = true;
    }
    ++readsMade;
    ++readsAtSize;
    return true;
}

void DxtFrameCompressor::addFrame(const ofTexture& texture) {
    const float width = texture.getWidth(), height = texture.getHeight();
    const int32_t w = truncateToInt32(width), h = truncateToInt32(height);
    if (!wholeBlocks(w, h)) {
        // The padding columns and rows are never drawn: they keep the buffer's cleared black.
        // Under llvmpipe a textured draw of a whole frame costs several times a copy, so
        // textures of whole blocks are read from their own storage instead.
        addDrawnFrame(fbo, width, height, [&] {
            preparePadding();
            fbo.begin();
            texture.draw(0, 0);
            fbo.end();
        });
        return;
    }
    if (!acceptFrame(width, height))
        return;
    deliverFrame();
    // An image still in the padding buffer goes first; one left in a caller's buffer can no
    // longer be read back and is missed.
    if (pendingBuffer == &fbo)
        transferPending(fbo);
    pendingBuffer = nullptr;
    pendingImage = 0;
    // Waits for the texture's own drawing only, not for drawings that sample it.
    reader.transfer(texture, PboFrameReader::Rgba);
    noteTransfer(readsMade);
    frameTaken();
}

void DxtFrameCompressor::addFrame(ofFbo& buffer, const std::function<void()>& draw) {
    addDrawnFrame(buffer, buffer.getWidth(), buffer.getHeight(), draw);
}

void DxtFrameCompressor::addDrawnFrame(ofFbo& buffer, float width, float height, const std::function<void()>& draw) {
    if (!acceptFrame(width, height))
        return;
    deliverFrame();
    // The image drawn at the previous frame: the rasteriser has had a frame to finish it.
    if (pendingBuffer == &buffer && pendingImage != 0)
        transferPending(buffer);
    draw();
    glFlush();   // the rasteriser starts on it now, not at the next read-back
    pendingBuffer = &buffer;
    pendingImage = readsMade;
    frameTaken();
}

void DxtFrameCompressor::transferPending(ofFbo& buffer) {
    reader.transfer(buffer.getTexture(), PboFrameReader::Rgba);
    noteTransfer(pendingImage);
    pendingBuffer = nullptr;
    pendingImage = 0;
}

void DxtFrameCompressor::noteTransfer(uint64_t image) {
    transferredImages[2] = transferredImages[1];
    transferredImages[1] = transferredImages[0];
    transferredImages[0] = image;
}

// Runs before the frame's own transfers, which may wait for the rasteriser: the worker starts
// on the frame at once, and has the most time to finish before the next frame's busy test.
void DxtFrameCompressor::deliverFrame() {
    // Frame r hands on image r - 2, wherever the ring holds it.
    const uint64_t wanted = readsMade > 2 ? readsMade - 2 : 0;
    int transfersAgo = -1;
    for (int i = 0; i < 3 && wanted != 0; ++i)
        if (transferredImages[i] == wanted)
            transfersAgo = i;
    // The worker compresses the ring's buffer in place, mapped until the next frame taken in:
    // it is not busy then, so no longer reads it.
    reader.unmap();
    const int64_t frameBytes = static_cast<int64_t>(alignedWidth) * alignedHeight * 4;
    const uint8_t* source = transfersAgo >= 0 && reader.bytes() == frameBytes ? reader.map(transfersAgo) : nullptr;
    // Until two frames have been read at this size the ring holds none of them: the worker
    // counts a compression of undefined contents and leaves its slot as it was; the writer
    // never takes those two. Otherwise a missing image was missed when the frames changed
    // from one way of reading to the other, and nothing new goes to the worker.
    const bool undefinedContents = transfersAgo < 0 && readsAtSize <= 2;
    {
        std::lock_guard<std::mutex> lock(handOffLock);
        if (source || undefinedContents) {
            workerPixels = source;
            workerImage = source ? wanted : 0;
            frameReady = true;
        }
        busy = false;
    }
    frameFlagged.notify_one();
}

void DxtFrameCompressor::frameTaken() {
    startWorker();
    ++framesSubmitted;
}

void DxtFrameCompressor::release() {
    {
        std::unique_lock<std::mutex> lock = lockWhenIdle();
        frameReady = false;
        workerPixels = nullptr;
        freeSlots();
        forgetReadBacks();
        alignedWidth = alignedHeight = -1;   // the next frame makes everything again
        slotSize = UINT64_MAX;
    }
    fbo.clear();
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
    frameReady = false;
    // What the read-back ring and the slots hold is none of the next recording's images.
    readsMade = 0;
    forgetReadBacks();
    workerImage = 0;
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
        const uint64_t image = workerImage;
        const uint8_t* source = workerPixels;
        lock.unlock();

        if (source)
            bandedCompressor.compress(mode, source, slots[slot].data.get(), alignedWidth, alignedHeight);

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
