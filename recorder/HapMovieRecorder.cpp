// The recorder owner and the codec list (used by the Recording popup and the main window).
#include "HapMovieRecorder.h"

#include "DxtFrameCompressor.h"
#include "RecorderMath.h"
#include "Stopwatch.h"
#include "ofAppRunner.h"
#include "ofLog.h"

const std::vector<HapCodecEntry> hapCodecs = {
    {0, "hap", "Hap"},
    {1, "hap", "Hap - Snappy"},
};

const char* const framesTooLargeText =
    "Not enough memory for frames of this size\n\r - please choose a smaller recording size";

namespace {

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string sizeTooLargeText(int32_t width, int32_t height) {
    const RecordingSize largest = largestMovieSizeOfShape(width, height);
    return "The recording size is too large for a movie\n\r - the largest of this shape is " +
           sizeText(largest.width, largest.height);
}

}   // namespace

HapMovieRecorder::~HapMovieRecorder() {
    if (recording)
        close();
}

bool HapMovieRecorder::setup(std::string path, int32_t width_, int32_t height_, float framesPerSecond,
                             const std::string& codecName) {
    const HapCodecEntry* codec = nullptr;
    for (const HapCodecEntry& entry : hapCodecs) {
        if (entry.displayName == codecName) {
            codec = &entry;
            break;
        }
    }
    if (!codec)
        return false;

    writer.outputPath = std::move(path);
    writer.width = width_;
    writer.height = height_;
    writer.framesPerSecond = framesPerSecond;
    writer.compressor = codec->compressor;
    writer.stopRequested = false;
    writer.framesWritten = 0;
    // No writer runs now, so the ring can start empty: the previous recording's last images
    // are never written into this one.
    dxtFrameCompressor.restartRing();
    recording = true;
    dxtFrameCompressor.resetFrameStatistics();
    width = width_;
    height = height_;
    // Refused before any frame memory is made or the file is looked at. A side of 0 or less is
    // the encoder's to refuse, in the writer.
    if (width > 0 && height > 0 && !movieHoldsSize(width, height)) {
        refuse(sizeTooLargeText(width, height),
               "Hap recorder error - the recording size " + sizeText(width, height) + " is too large for a movie");
        return true;
    }
    // Made before the movie is begun, so that a size whose frames cannot be held leaves the
    // file alone.
    if (!dxtFrameCompressor.prepare(width, height)) {
        refuseFrames();
        return true;
    }
    writer.startThread();
    // The movie's set-up takes milliseconds (the file is opened without waiting). What the
    // frames took goes at once when it fails; the bound only keeps a stalled disk from
    // holding Start.
    const uint64_t waitedEnough = ofGetElapsedTimeMillis() + 2000;
    while (!writer.setupDone && !writer.setupFailed && ofGetElapsedTimeMillis() < waitedEnough)
        ofThread::sleep(1);
    if (writer.setupFailed)
        releaseAfterFailure();
    return true;
}

void HapMovieRecorder::refuseFrames() {
    refuse(framesTooLargeText, "Hap recorder error - not enough memory for frames of " + sizeText(width, height));
}

void HapMovieRecorder::refuse(const std::string& text, const std::string& logLine) {
    framesRefused = true;
    releaseAfterFailure();
    setRecorderError(text);
    ofLogFatalError() << logLine;
}

void HapMovieRecorder::releaseAfterFailure() {
    if (!buffersReleased)
        releaseFrameBuffers();
    buffersReleased = true;
}

void HapMovieRecorder::releaseFrameBuffers() { dxtFrameCompressor.release(); }

bool HapMovieRecorder::addFrame(const ofTexture& texture) {
    if (!recording)
        return false;
    // No writer will take another frame: none is read back or compressed, and the memory the
    // frames took (a great deal at a large size) goes at once.
    if (hasFailed()) {
        releaseAfterFailure();
        return false;
    }
    if (!texture.isAllocated())
        return false;
    // A texture of the recording size is read as it stands; any other is stretched to it.
    dxtFrameCompressor.addFrame(texture, width, height);
    if (dxtFrameCompressor.memoryRefused()) {
        refuseFrames();
        return false;
    }
    return true;
}

void HapMovieRecorder::close() {
    writer.stopRequested = true;
    if (!recording)
        return;
    recording = false;
    closed = true;
    while (writer.isThreadRunning())
        ofThread::sleep(1);
    writer.waitForThread(false);   // reap the finished thread
}

uint64_t HapMovieRecorder::getFramesWritten() const { return writer.framesWritten; }

float HapMovieRecorder::getRecordingFps() const {
    if (!recording)
        return 0;
    return recordingFps(writer.framesWritten, writer.firstFrameTimeNs, performanceCounterNanoseconds());
}

uint64_t HapMovieRecorder::getFramesMissing() const {
    const DxtFrameCompressor& c = dxtFrameCompressor;
    if (recording)
        return c.framesDropped + c.framesSkipped;
    if (closed)
        return c.framesSubmitted + c.framesDropped - c.framesTaken;
    return 0;
}
