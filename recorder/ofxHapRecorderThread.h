// The writer thread of one recording: sets up the movie through FFmpeg and muxes the Hap frames
// it takes from dxtFrameCompressor. Owned and started by HapMovieRecorder.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "ofThread.h"

// The owner fills in the settings before starting the thread; while it runs, the owner only
// raises stopRequested and reads framesWritten, firstFrameTimeNs, setupFailed, setupDone and
// writeFailed.
class ofxHapRecorderThread : public ofThread {
public:
    ~ofxHapRecorderThread() override = default;

    std::string outputPath;   // a folder gets "/VexalCapture.mov" appended
    int32_t width = 0;
    int32_t height = 0;
    std::atomic<uint64_t> framesWritten{0};   // packets the muxer accepted
    float framesPerSecond = 0;
    uint8_t compressor = 0;   // 0 none, 1 Snappy
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> firstFrameTimeNs{0};   // performanceCounterNanoseconds of the first frame
    // The movie could not be set up: no frame is taken, and the thread has ended with what it
    // allocated released (the recorder error report says why).
    std::atomic<bool> setupFailed{false};
    // The movie's header is written: the frames go into it.
    std::atomic<bool> setupDone{false};
    // The file failed, or lost its name, while frames were written or at its end: the movie is
    // incomplete and no more frames are taken (the recorder error report says why).
    std::atomic<bool> writeFailed{false};

protected:
    void threadedFunction() override;
};
