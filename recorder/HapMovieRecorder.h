// One recording's owner and the codec list: created by the Recording popup on Start, fed the
// composed texture each frame by the main window, closed and deleted on Stop or at exit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RecorderErrorReport.h"
#include "ofFbo.h"
#include "ofTexture.h"
#include "ofxHapRecorderThread.h"

struct HapCodecEntry {
    uint8_t compressor;        // 0 none, 1 Snappy
    std::string encoderName;   // the FFmpeg encoder: "hap"
    std::string displayName;   // shown in the Codec combo, stored in VideoRecordingCodec
};

// "Hap", then "Hap - Snappy"; never changes while the program runs.
extern const std::vector<HapCodecEntry> hapCodecs;

// Starts the writer thread and feeds it one texture per frame through dxtFrameCompressor,
// scaled to the recording size when needed. Main thread only.
class HapMovieRecorder {
public:
    HapMovieRecorder() = default;
    ~HapMovieRecorder();   // closes first when still recording
    HapMovieRecorder(const HapMovieRecorder&) = delete;
    HapMovieRecorder& operator=(const HapMovieRecorder&) = delete;

    // True when the codec is listed and the writer thread was started; the movie's own
    // set-up failures show later in the recorder error report.
    bool setup(std::string path, int32_t width, int32_t height, float framesPerSecond,
               const std::string& codecName);
    // True when the texture was handed on (the compressor may still drop it). Refused once the
    // movie has failed (see hasFailed), and when no frame buffer can be made at the recording size.
    bool addFrame(const ofTexture& texture);
    // Returns when the writer has written the trailer and closed the file.
    void close();
    bool isRecording() const { return recording; }
    // The movie could not be set up, or could not be completed: the recording takes no more
    // frames, and the next addFrame frees what its frames held.
    bool hasFailed() const { return writer.setupFailed || writer.writeFailed; }
    // The file was begun but is no complete movie (a failed write or trailer, a removed file);
    // the recorder error report says why.
    bool movieIncomplete() const { return writer.writeFailed; }
    uint64_t getFramesWritten() const;
    float getRecordingFps() const;
    // Frames handed on and not in the movie: while recording, those already lost (dropped,
    // or read back and never written); once closed, also those left in the pipeline.
    uint64_t getFramesMissing() const;

    // Frees what set-up made for the frames (the scaling buffer, the compressor's slots,
    // read-back buffers and frame buffer); a later frame would make them again.
    void releaseFrameBuffers();

private:
    // What frames need, made at set-up so that the first frames cost no more than the others.
    void prepareFrameBuffers();
    // The scaling buffer at the recording size; false when no frame buffer can have it.
    bool prepareScalingBuffer();
    // Runs the scaling once for each kind of source; see the definition.
    void compileScaling();
    // Scales the texture into scalingFbo's top left width x height.
    void scaleIntoBuffer(const ofTexture& texture);
    void blitIntoBuffer(const ofTexture& texture, int32_t toWidth, int32_t toHeight);

    ofxHapRecorderThread writer;
    int32_t width = 0;
    int32_t height = 0;
    ofFbo scalingFbo;
    bool scalingRefused = false;   // the frame buffer could not be made at the recording size
    bool buffersReleased = false;  // after a failure
    GLuint sourceFramebuffer = 0;  // reads the texture being scaled
    uint64_t sourceFramebufferContext = 0;
    bool recording = false;
    bool closed = false;
};
