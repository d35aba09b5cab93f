// One recording's owner and the codec list: created by the Recording popup on Start, fed the
// composed texture each frame by the main window, closed and deleted on Stop or at exit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RecorderErrorReport.h"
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
// which scales it to the recording size on its own threads. Main thread only.
class HapMovieRecorder {
public:
    HapMovieRecorder() = default;
    ~HapMovieRecorder();   // closes first when still recording
    HapMovieRecorder(const HapMovieRecorder&) = delete;
    HapMovieRecorder& operator=(const HapMovieRecorder&) = delete;

    // True when the codec is listed. A size no movie can hold is refused first, then the
    // frames' buffers are made: when either fails, no writer is started, the recorder error
    // report says why, and the recording takes no frame. The movie's own set-up failures show
    // in the recorder error report too, once the writer has met them.
    bool setup(std::string path, int32_t width, int32_t height, float framesPerSecond,
               const std::string& codecName);
    // True when the texture was handed on (the compressor may still drop it). Refused once the
    // recording has failed (see hasFailed).
    bool addFrame(const ofTexture& texture);
    // Returns when the writer has written the trailer and closed the file.
    void close();
    bool isRecording() const { return recording; }
    // The movie could not be set up or completed, or its frames could not be held: the
    // recording takes no more frames, and the next addFrame frees what its frames held.
    bool hasFailed() const { return framesRefused || writer.setupFailed || writer.writeFailed; }
    // The file was begun but is no complete movie (a failed write or trailer, a removed file);
    // the recorder error report says why.
    bool movieIncomplete() const { return writer.writeFailed; }
    uint64_t getFramesWritten() const;
    float getRecordingFps() const;
    // Frames handed on and not in the movie: while recording, those already lost (dropped,
    // or read back and never written); once closed, also those left in the pipeline.
    uint64_t getFramesMissing() const;

    // Frees what the frames need (the compressor's slots, copies and read-back buffers); a
    // later frame would make them again.
    void releaseFrameBuffers();

private:
    // The frames' buffers could not be made: said in the recorder error report, and all freed.
    void refuseFrames();
    // No frame is taken: the text goes into the recorder error report, the line into the log.
    void refuse(const std::string& text, const std::string& logLine);
    // Once a recording has failed, what its frames held is freed, once.
    void releaseAfterFailure();

    ofxHapRecorderThread writer;
    int32_t width = 0;
    int32_t height = 0;
    bool framesRefused = false;
    bool buffersReleased = false;  // after a failure
    bool recording = false;
    bool closed = false;
};
