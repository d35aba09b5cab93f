// The recorder's CPU stages side by side with memcpy, single thread, in one run:
// DXT1/DXT5 compression of a 1920 x 1080 RGBA frame beside memcpy (MPixel/s in
// items_per_second), Hap frame encoding beside memcpy (bytes_per_second of input), and the
// bilinear scaling of a 1024 x 768 composition to 1920 x 1080 and 3840 x 2160 (output MPixel/s),
// alone, then with DXT1 after it or fused with it a block row at a time, and the band
// compressor's compressScaled on one band (the fused path with what it does around it).
//
// Run:
//   bench/recorder_core/make_frames.sh /tmp/vexal-frames
//   VEXAL_BENCH_FRAMES=/tmp/vexal-frames taskset -c 2 build/bin/recorder_core_bench
// (the folder may also be given as the first argument after the benchmark flags).

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BandedDxtCompressor.h"
#include "BilinearScaler.h"
#include "DxtBlockCompression.h"
#include "HapFrameEncoder.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t frameBytes = size_t{width} * height * 4;
constexpr uint32_t dxt1Bytes = width * height / 2;

using Bytes = std::vector<uint8_t>;

struct AlignedBuffer {
    explicit AlignedBuffer(size_t length)
        : data(static_cast<uint8_t*>(std::aligned_alloc(64, (length + 63) / 64 * 64)), &std::free) {
        std::memset(data.get(), 0, length);
    }
    uint8_t* get() const {
        return data.get();
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> data;
};

struct Frames {
    Bytes camera;
    Bytes bars;
};

Frames frames;

Bytes readFrame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != frameBytes) {
        std::fprintf(stderr, "%s: expected %zu bytes of 1920 x 1080 RGBA, got %zu\n", path.c_str(),
                     frameBytes, bytes.size());
        std::exit(1);
    }
    return bytes;
}

const Bytes& frame(int which) {
    return which == 0 ? frames.camera : frames.bars;
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "camera" : "bars");
}

// Runs one whole-frame operation on the selected frame, counting pixels.
template <typename Operation>
void perFrame(benchmark::State& state, size_t outputBytes, Operation operation) {
    const Bytes& source = frame(static_cast<int>(state.range(0)));
    AlignedBuffer out(outputBytes);
    for (auto _ : state) {
        operation(source.data(), out.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
    label(state);
}

void BM_compressDxt1(benchmark::State& state) {
    perFrame(state, dxt1Bytes,
             [](const uint8_t* source, uint8_t* out) { compressDxt1(source, out, width, height); });
}

void BM_compressDxt5(benchmark::State& state) {
    perFrame(state, size_t{width} * height, [](const uint8_t* source, uint8_t* out) {
        compressDxt5(source, out, width, height, 0);
    });
}

void BM_memcpyFrame(benchmark::State& state) {
    perFrame(state, frameBytes,
             [](const uint8_t* source, uint8_t* out) { std::memcpy(out, source, frameBytes); });
}

// The DXT1 texture of a frame, as the writer thread gets it.
Bytes dxt1Texture(int which) {
    Bytes texture(dxt1Bytes);
    compressDxt1(frame(which).data(), texture.data(), width, height);
    return texture;
}

void flushFromCaches(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; i += 64) {
        _mm_clflush(data + i);
    }
    _mm_mfence();
}

// Runs one operation on the frame's DXT1 texture, counting input bytes. range(1) 1: both
// buffers are flushed from the caches before each run, as when another thread wrote the
// texture and the packet has gone on to the muxer.
template <typename Operation>
void perTexture(benchmark::State& state, size_t outputBytes, Operation operation) {
    const Bytes texture = dxt1Texture(static_cast<int>(state.range(0)));
    AlignedBuffer out(outputBytes);
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            flushFromCaches(texture.data(), texture.size());
            flushFromCaches(out.get(), outputBytes);
            state.ResumeTiming();
        }
        if (!operation(texture.data(), out.get())) {
            state.SkipWithError("encodeHapFrame failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dxt1Bytes);
    state.SetLabel(std::string(state.range(0) == 0 ? "camera" : "bars") +
                   (cold ? ", cold caches" : ""));
}

void encodeHap(benchmark::State& state, uint32_t compressor) {
    const uint32_t format = HapTextureFormat_RGB_DXT1;
    const uint32_t chunks = 1;
    const uint32_t bound = maxHapEncodedLength(1, &dxt1Bytes, &format, &chunks);
    uint32_t used = 0;
    perTexture(state, bound, [&](const uint8_t* texture, uint8_t* out) {
        const void* textures[] = {texture};
        uint32_t offset = 0;
        return encodeHapFrame(1, textures, &dxt1Bytes, &format, &compressor, &chunks, out, bound,
                              &used, &offset) == HapResult_No_Error;
    });
    state.counters["ratio"] = static_cast<double>(used) / dxt1Bytes;
}

void BM_encodeHapFramePlain(benchmark::State& state) {
    encodeHap(state, HapCompressorNone);
}

void BM_encodeHapFrameSnappy(benchmark::State& state) {
    encodeHap(state, HapCompressorSnappy);
}

void BM_memcpyDxt1Texture(benchmark::State& state) {
    // Into the same place as the plain Hap frame's data, 16 bytes in.
    perTexture(state, dxt1Bytes + 16, [](const uint8_t* texture, uint8_t* out) {
        std::memcpy(out + 16, texture, dxt1Bytes);
        return true;
    });
}

// The composition: the camera frame's top left 1024 x 768, rows packed, 16 bytes to spare.
constexpr int compositionWidth = 1024, compositionHeight = 768;
Bytes composition() {
    Bytes pixels(size_t{compositionWidth} * compositionHeight * 4 + 16);
    for (int y = 0; y < compositionHeight; ++y)
        std::memcpy(pixels.data() + size_t(y) * compositionWidth * 4, frames.camera.data() + size_t(y) * width * 4,
                    size_t{compositionWidth} * 4);
    return pixels;
}

// range(0), range(1): the recording size. Operation(scaler, source, out, w, h) runs one frame.
template <typename Operation>
void perScaledFrame(benchmark::State& state, Operation operation) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Bytes source = composition();
    BilinearScaler scaler;
    scaler.configure(compositionWidth, compositionHeight, w, h);
    AlignedBuffer out(size_t(w) * h * 4);
    for (auto _ : state) {
        operation(scaler, source.data(), out.get(), w, h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
    state.SetLabel("1024 x 768 -> " + std::to_string(w) + " x " + std::to_string(h));
}

void BM_scaleBilinear(benchmark::State& state) {
    perScaledFrame(state, [](const BilinearScaler& scaler, const uint8_t* source, uint8_t* out, int, int) {
        scaler.scale(source, out);
    });
}

// Scaled into a whole frame, which DXT1 then reads back from memory.
void BM_scaleThenDxt1(benchmark::State& state) {
    AlignedBuffer scaled(size_t(state.range(0)) * size_t(state.range(1)) * 4);
    perScaledFrame(state, [&](const BilinearScaler& scaler, const uint8_t* source, uint8_t* out, int w, int h) {
        scaler.scale(source, scaled.get());
        compressDxt1(scaled.get(), out, w, h);
    });
}

// Each block row compressed as soon as it is scaled, from the cache: what the band threads do.
void BM_scaleFusedDxt1(benchmark::State& state) {
    BandedDxtCompressor::ScaleWorkspace workspace;
    perScaledFrame(state, [&](const BilinearScaler& scaler, const uint8_t* source, uint8_t* out, int w, int h) {
        BandedDxtCompressor::scaleAndCompressBlockRows(0, scaler, source, out, w, h, 0, h / 4, workspace);
    });
}

// The band compressor's whole frame on the caller's thread alone: 1918 wide has padding columns.
void BM_compressScaled(benchmark::State& state) {
    BandedDxtCompressor compressor(1);
    perScaledFrame(state, [&](const BilinearScaler&, const uint8_t* source, uint8_t* out, int w, int h) {
        compressor.compressScaled(0, source, compositionWidth, compositionHeight, out, w, h);
    });
}

BENCHMARK(BM_scaleBilinear)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scaleThenDxt1)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scaleFusedDxt1)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compressScaled)
    ->Args({1920, 1080})
    ->Args({1918, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// range(0): 0 camera-like frame, 1 flat bars.
BENCHMARK(BM_compressDxt1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compressDxt5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// range(1): 1 for cold caches.
BENCHMARK(BM_encodeHapFramePlain)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpyDxt1Texture)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_encodeHapFrameSnappy)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* folder = argc > 1 ? argv[1] : std::getenv("VEXAL_BENCH_FRAMES");
    if (!folder) {
        std::fprintf(stderr,
                     "give the frames folder (made by bench/recorder_core/make_frames.sh) as "
                     "VEXAL_BENCH_FRAMES or as the first argument\n");
        return 1;
    }
    frames.camera = readFrame(std::string(folder) + "/camera.rgba");
    frames.bars = readFrame(std::string(folder) + "/bars.rgba");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
