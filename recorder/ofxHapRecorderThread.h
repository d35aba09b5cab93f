#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "ofThread.h"

// Writes one movie: sets up a QuickTime stream of Hap frames through FFmpeg, then muxes the
// frames it takes from dxtFrameCompressor until stopRequested, then writes the trailer.
// The owner fills in the settings before starting the thread; while it runs, the owner only
// raises stopRequested and reads framesWritten and firstFrameTimeNs.
class ofxHapRecorderThread : public ofThread {
public:
    ~ofxHapRecorderThread() override = default;

    std::string outputPath;   // a folder gets "/VexalCapture.mov" appended
    int32_t width = 0;
    int32_t height = 0;
    std::atomic<uint64_t> framesWritten{0};
    float framesPerSecond = 0;
    uint8_t compressor = 0;   // 0 none, 1 Snappy
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> firstFrameTimeNs{0};   // performanceCounterNanoseconds of the first frame

protected:
    void threadedFunction() override;
};
