#include "HapMovieRecorder.h"

#include "DxtFrameCompressor.h"
#include "Stopwatch.h"

const std::vector<HapCodecEntry> hapCodecs = {
    {0, "hap", "Hap"},
    {1, "hap", "Hap - Snappy"},
};

std::mutex recorderErrorLock;
bool recorderErrorFlag = false;
std::string recorderErrorText;

bool readRecorderError(std::string& text) {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    if (recorderErrorFlag)
        text = recorderErrorText;
    return recorderErrorFlag;
}

void clearRecorderError() {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    recorderErrorFlag = false;
    recorderErrorText.clear();
}

void setRecorderError(const std::string& text) {
    std::lock_guard<std::mutex> lock(recorderErrorLock);
    recorderErrorText = text;
    recorderErrorFlag = true;
}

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
    writer.startThread();
    recording = true;
    dxtFrameCompressor.resetFrameStatistics();
    width = width_;
    height = height_;
    return true;
}

bool HapMovieRecorder::addFrame(const ofTexture& texture) {
    if (!recording || !texture.isAllocated())
        return false;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (texture.getWidth() == w && texture.getHeight() == h) {
        dxtFrameCompressor.addFrame(texture);
        return true;
    }
    if (!scalingFbo.isAllocated() || scalingFbo.getWidth() != w || scalingFbo.getHeight() != h)
        scalingFbo.allocate(width, height, GL_RGBA, 0);
    scalingFbo.begin();
    texture.draw(0, 0, w, h);
    scalingFbo.end();
    dxtFrameCompressor.addFrame(scalingFbo.getTexture());
    return true;
}

void HapMovieRecorder::close() {
    writer.stopRequested = true;
    if (!recording)
        return;
    recording = false;
    while (writer.isThreadRunning())
        ofThread::sleep(1);
    writer.waitForThread(false);   // reap the finished thread
}

uint64_t HapMovieRecorder::getFramesWritten() const { return writer.framesWritten; }

float HapMovieRecorder::getRecordingFps() const {
    if (!recording)
        return 0;
    const int64_t firstFrame = writer.firstFrameTimeNs;
    if (firstFrame == 0)
        return 0;
    const int64_t elapsedMs = (performanceCounterNanoseconds() - firstFrame) / 1000000;
    const float seconds = static_cast<float>(elapsedMs) / 1000.0f;
    if (seconds == 0)
        return 0;
    return static_cast<float>(writer.framesWritten) / seconds;
}
