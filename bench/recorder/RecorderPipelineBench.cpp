// The whole recording pipeline fed from the main thread as the preview feeds it, for 10 s at the
// recording's rate: 1920 x 1080 at 60 and 3840 x 2160 at 30 with both codecs, and a 1024 x 768
// composition recorded at 1920 x 1080, 60. For each: frames fed, dropped, missing and in the
// movie, the main thread's time in Start (set-up) and in the first addFrame, its time per
// addFrame (median, 99th percentile, largest) and the process CPU time per written frame.
//
// With "composed" 1, each frame is first drawn into a composition buffer, as the preview composes
// its receivers, so that the recorder meets a texture whose drawing is still queued: its read-back
// then waits for the rasteriser to finish that drawing, as in the preview.
//
// Run: xvfb-run -a -s "-screen 0 2560x1600x24" build/bin/recorder_pipeline_bench
//        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "DxtFrameCompressor.h"
#include "FrameSchedule.h"
#include "HapMovieRecorder.h"
#include "RecorderTestSupport.h"
#include "ofAppRunner.h"
#include "ofFbo.h"

namespace {

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: source width, source height, recording width, recording height, frames per
// second, codec (0 Hap, 1 Hap - Snappy), composed (0 or 1).
void record(benchmark::State& state) {
    const int sourceWidth = static_cast<int>(state.range(0)), sourceHeight = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
    const int framesPerSecond = static_cast<int>(state.range(4));
    const char* codec = state.range(5) == 0 ? "Hap" : "Hap - Snappy";
    constexpr int seconds = 10;
    const int frameCount = framesPerSecond * seconds;
    const std::vector<ofTexture> textures = numberedTextures(1, 4, sourceWidth, sourceHeight);
    const bool composed = state.range(6) != 0;
    ofFbo composition;
    if (composed) {
        ofFbo::Settings settings;
        settings.width = sourceWidth;
        settings.height = sourceHeight;
        settings.textureTarget = GL_TEXTURE_2D;
        composition.allocate(settings);
    }

    for (auto _ : state) {
        TemporaryFolder folder;
        HapMovieRecorder recorder;
        const auto setupStart = std::chrono::steady_clock::now();
        recorder.setup(folder.path + "/bench.mov", width, height, static_cast<float>(framesPerSecond), codec);
        const double setupMs = millisecondsSince(setupStart);
        std::vector<double> addFrameMs;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(1000000000 / framesPerSecond));
        auto deadline = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        for (int frame = 0; frame < frameCount; ++frame) {
            // Paced as the preview's loop paces a set frame rate.
            const auto next = frameschedule::next(deadline, std::chrono::steady_clock::now(), period);
            deadline = next.deadline;
            std::this_thread::sleep_until(deadline);
            const auto start = std::chrono::steady_clock::now();
            const ofTexture& texture = textures[static_cast<size_t>(frame) % textures.size()];
            if (composed) {
                composition.begin();
                texture.draw(0, 0);
                composition.end();
            }
            recorder.addFrame(composed ? composition.getTexture() : texture);
            addFrameMs.push_back(millisecondsSince(start));
        }
        const double firstAddFrameMs = addFrameMs.front();
        // Stop comes at the next frame's time, as the preview's Stop would. Lost while
        // recording: dropped, or read back and never written; the last three frames are
        // still in the pipeline then and never reach the movie.
        std::this_thread::sleep_until(deadline + period);
        const uint64_t missing = recorder.getFramesMissing();
        recorder.close();
        const double cpuSeconds = processCpuSeconds() - cpuStart;

        std::sort(addFrameMs.begin(), addFrameMs.end());
        const uint64_t written = recorder.getFramesWritten();
        state.counters["fed"] = frameCount;
        state.counters["dropped"] = static_cast<double>(dxtFrameCompressor.framesDropped);
        state.counters["missing"] = static_cast<double>(missing);
        state.counters["in_movie"] = static_cast<double>(dxtFrameCompressor.framesTaken);
        state.counters["written"] = static_cast<double>(written);
        state.counters["setup_ms"] = setupMs;
        state.counters["first_addFrame_ms"] = firstAddFrameMs;
        state.counters["addFrame_median_ms"] = addFrameMs[addFrameMs.size() / 2];
        state.counters["addFrame_p99_ms"] = addFrameMs[addFrameMs.size() * 99 / 100];
        state.counters["addFrame_max_ms"] = addFrameMs.back();
        state.counters["cpu_ms_per_written_frame"] = written ? cpuSeconds * 1000.0 / static_cast<double>(written) : 0;
    }
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(record)
    ->ArgNames({"srcW", "srcH", "w", "h", "fps", "snappy", "composed"})
    ->Args({1920, 1080, 1920, 1080, 60, 0, 0})
    ->Args({1920, 1080, 1920, 1080, 60, 1, 0})
    ->Args({3840, 2160, 3840, 2160, 30, 0, 0})
    ->Args({3840, 2160, 3840, 2160, 30, 1, 0})
    ->Args({1024, 768, 1920, 1080, 60, 0, 0})
    ->Args({1920, 1080, 1920, 1080, 60, 0, 1})
    ->Args({1024, 768, 1920, 1080, 60, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest);

}   // namespace

int main(int argc, char** argv) {
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
