// The whole recording pipeline at 1920 x 1080, fed at 60 frames per second for 10 s from the
// main thread as the preview feeds it: frames dropped, frames written, the main thread's time
// per addFrame (median and 99th percentile) and the process CPU time per written frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "DxtFrameCompressor.h"
#include "HapMovieRecorder.h"
#include "RecorderTestSupport.h"
#include "ofAppRunner.h"

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void recordFullHdAt60(benchmark::State& state) {
    const char* codec = state.range(0) == 0 ? "Hap" : "Hap - Snappy";
    constexpr int width = 1920, height = 1080, framesPerSecond = 60, seconds = 10;
    std::vector<ofTexture> textures;
    for (int i = 1; i <= 8; ++i)
        textures.push_back(textureFrom(numberedImage(i, width, height)));

    for (auto _ : state) {
        TemporaryFolder folder;
        HapMovieRecorder recorder;
        recorder.setup(folder.path + "/bench.mov", width, height, static_cast<float>(framesPerSecond), codec);
        std::vector<double> addFrameMs;
        const auto period = std::chrono::nanoseconds(1000000000 / framesPerSecond);
        auto deadline = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        for (int frame = 0; frame < framesPerSecond * seconds; ++frame) {
            deadline += period;
            std::this_thread::sleep_until(deadline);
            const auto start = std::chrono::steady_clock::now();
            recorder.addFrame(textures[static_cast<size_t>(frame) % textures.size()]);
            addFrameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        recorder.close();
        const double cpuSeconds = processCpuSeconds() - cpuStart;

        std::sort(addFrameMs.begin(), addFrameMs.end());
        const uint64_t written = recorder.getFramesWritten();
        state.counters["dropped"] = static_cast<double>(dxtFrameCompressor.framesDropped);
        state.counters["written"] = static_cast<double>(written);
        state.counters["addFrame_median_ms"] = addFrameMs[addFrameMs.size() / 2];
        state.counters["addFrame_p99_ms"] = addFrameMs[addFrameMs.size() * 99 / 100];
        state.counters["addFrame_max_ms"] = addFrameMs.back();
        state.counters["cpu_ms_per_written_frame"] = written ? cpuSeconds * 1000.0 / static_cast<double>(written) : 0;
        state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
    }
}
BENCHMARK(recordFullHdAt60)->ArgName("snappy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

int main(int argc, char** argv) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
