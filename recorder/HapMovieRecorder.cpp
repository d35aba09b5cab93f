// The recorder owner and the codec list (used by the Recording popup and the main window).
#include "HapMovieRecorder.h"

#include <algorithm>

#include "DxtFrameCompressor.h"
#include "RecorderMath.h"
#include "Stopwatch.h"
#include "ofAppRunner.h"

const std::vector<HapCodecEntry> hapCodecs = {
    {0, "hap", "Hap"},
    {1, "hap", "Hap - Snappy"},
};

HapMovieRecorder::~HapMovieRecorder() {
    if (recording)
        close();
    if (sourceFramebuffer != 0 && ofIsGLContextCurrent(sourceFramebufferContext))
        glDeleteFramebuffers(1, &sourceFramebuffer);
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
    // The movie's set-up takes milliseconds (the file is opened without waiting). A size or
    // rate it refuses must not have the frames' buffers made, which at the largest sizes
    // take gigabytes; the bound only keeps a stalled disk from holding Start.
    const uint64_t waitedEnough = ofGetElapsedTimeMillis() + 2000;
    while (!writer.setupDone && !writer.setupFailed && ofGetElapsedTimeMillis() < waitedEnough)
        ofThread::sleep(1);
    if (!writer.setupFailed)
        prepareFrameBuffers();
    return true;
}

void HapMovieRecorder::prepareFrameBuffers() {
    if (width <= 0 || height <= 0)
        return;   // refused, and said, by the first frame
    if (prepareScalingBuffer())
        compileScaling();
    dxtFrameCompressor.prepare(width, height);
}

void HapMovieRecorder::releaseFrameBuffers() {
    scalingFbo.clear();
    if (sourceFramebuffer != 0 && ofIsGLContextCurrent(sourceFramebufferContext))
        glDeleteFramebuffers(1, &sourceFramebuffer);
    sourceFramebuffer = 0;
    dxtFrameCompressor.release();
}

bool HapMovieRecorder::prepareScalingBuffer() {
    // A size no frame buffer can have is refused once (and logged once), not every frame.
    if (scalingRefused)
        return false;
    // The buffer has whole 4 x 4 blocks and its padding stays the cleared transparent black, so
    // the compressor reads it as it stands: the scaling is the frame's only pass over it.
    const int32_t paddedWidth = alignToBlock(width), paddedHeight = alignToBlock(height);
    if (!scalingFbo.isAllocated() || scalingFbo.getWidth() != static_cast<float>(paddedWidth) ||
        scalingFbo.getHeight() != static_cast<float>(paddedHeight)) {
        scalingFbo.allocate(paddedWidth, paddedHeight, GL_RGBA, 0);
        if (!scalingFbo.isAllocated()) {
            scalingRefused = true;
            return false;
        }
    }
    if (sourceFramebuffer == 0) {
        glGenFramebuffers(1, &sourceFramebuffer);
        sourceFramebufferContext = ofGetCurrentGLContextId();
    }
    return true;
}

bool HapMovieRecorder::addFrame(const ofTexture& texture) {
    if (!recording)
        return false;
    // No writer will take another frame: none is read back or compressed, and the memory the
    // frames took (a great deal at a large size) goes at once.
    if (hasFailed()) {
        if (!buffersReleased)
            releaseFrameBuffers();
        buffersReleased = true;
        return false;
    }
    if (!texture.isAllocated())
        return false;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (texture.getWidth() == w && texture.getHeight() == h) {
        dxtFrameCompressor.addFrame(texture);
        return true;
    }
    if (!prepareScalingBuffer())
        return false;
    // Drawn now and read back at the next frame, so that this frame does not wait for it.
    dxtFrameCompressor.addFrame(scalingFbo, [&] { scaleIntoBuffer(texture); });
    return true;
}

void HapMovieRecorder::compileScaling() {
    // Under llvmpipe the scaling's shader is compiled at its first use for each kind of source
    // (its target, and whether each side is a power of two), tens of milliseconds each: spent
    // here rather than between the first recorded frames. The sources are textures of the
    // composition's kind; what they leave in the buffer the first scaled frame covers.
    for (const int sourceWidth : {3, 4}) {
        for (const int sourceHeight : {3, 4}) {
            ofFbo::Settings settings;
            settings.width = sourceWidth;
            settings.height = sourceHeight;
            settings.textureTarget = GL_TEXTURE_2D;
            ofFbo source;
            source.allocate(settings);
            blitIntoBuffer(source.getTexture(), std::min(width, 4), std::min(height, 4));
        }
    }
}

void HapMovieRecorder::scaleIntoBuffer(const ofTexture& texture) { blitIntoBuffer(texture, width, height); }

void HapMovieRecorder::blitIntoBuffer(const ofTexture& texture, int32_t toWidth, int32_t toHeight) {
    // A filtered blit samples as the stretched draw does (the same bytes for an opaque image),
    // and under llvmpipe costs a fifth less of the processor.
    const ofTextureData& source = texture.getTextureData();
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sourceFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.textureTarget, source.textureID, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scalingFbo.getId());
    glBlitFramebuffer(0, 0, truncateToInt32(texture.getWidth()), truncateToInt32(texture.getHeight()), 0, 0, toWidth,
                      toHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Detached, so that this buffer never keeps a texture the caller has let go of.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.textureTarget, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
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
