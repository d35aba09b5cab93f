#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

// The recorder error report: raised by the writer thread of the latest recording when it
// could not set up its movie, lowered when the next writer starts. Both values are guarded
// by recorderErrorLock.
extern std::mutex recorderErrorLock;
extern bool recorderErrorFlag;
extern std::string recorderErrorText;

// Main thread: true with a copy of the text while the report is raised.
bool readRecorderError(std::string& text);
// Writer thread: lower the flag and empty the text / store the text and raise the flag.
void clearRecorderError();
void setRecorderError(const std::string& text);

// One recording: starts the writer thread and feeds it one texture per frame through
// dxtFrameCompressor, scaled to the recording size when needed. Main thread only.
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
    // True when the texture was handed on (the compressor may still drop it).
    bool addFrame(const ofTexture& texture);
    // Returns when the writer has written the trailer and closed the file.
    void close();
    uint64_t getFramesWritten() const;
    float getRecordingFps() const;

private:
    ofxHapRecorderThread writer;
    int32_t width = 0;
    int32_t height = 0;
    ofFbo scalingFbo;
    bool recording = false;
};
