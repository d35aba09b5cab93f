// Receiving 1920 x 1080 senders into the receivers' textures, against the copy floor (a memcpy
// of the same bytes out of the same shared memory, timed in the same iterations, so that the
// ratio counter compares the two under the same machine load), and listing 64 senders of
// other processes. A changed frame is published before each timed copy and receive, with
// timing paused; glFinish makes the upload part of the time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "FrameSegment.h"
#include "ObjectNames.h"
#include "Receiver.h"
#include "TexshareTestSupport.h"
#include "TextureShareSender.h"
#include "ofAppRunner.h"

namespace {

constexpr uint32_t width = 1920, height = 1080;
constexpr size_t frameBytes = size_t(width) * height * 4;

// N senders in this process, each publishing its own frame on demand.
struct Senders {
    std::vector<std::unique_ptr<texshare::TextureShareSender>> senders;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(frameBytes);
    uint8_t shade = 0;

    explicit Senders(int count) {
        for (int i = 0; i < count; ++i) {
            senders.push_back(std::make_unique<texshare::TextureShareSender>());
            if (!senders.back()->create("Bench" + std::to_string(i + 1), width, height)) senders.clear();
        }
        publish();
    }
    void publish() {
        std::memset(pixels.data(), ++shade, 4096);   // a changed frame; the rest is as it was
        for (auto& sender : senders) sender->publish(pixels.data());
    }
};

// A read-only mapping of a sender's frame segment, as a receiver has it, and the segment's
// newest frame.
struct SegmentMapping {
    void* address = MAP_FAILED;
    size_t length = texshare::FrameSegment::objectSize(width, height);
    std::unique_ptr<texshare::FrameSegment> segment;
    explicit SegmentMapping(uint64_t segmentId) {
        std::string error;
        segment = texshare::FrameSegment::open(segmentId, error);
        const int fd = shm_open(texshare::frameSegmentObjectName(segmentId).c_str(), O_RDONLY, 0);
        if (fd < 0) return;
        address = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
    }
    ~SegmentMapping() {
        if (address != MAP_FAILED) munmap(address, length);
    }
    const uint8_t* newestPixels() const {
        texshare::FrameSegment::FrameState state;
        if (segment) segment->readState(state);
        return static_cast<const uint8_t*>(address) + texshare::FrameSegment::frameOffset(state.sequence, width, height);
    }
};

// Copies every sender's frame out of its segment, as a receive must at least; returns the
// seconds taken.
struct CopyFloor {
    std::vector<std::unique_ptr<SegmentMapping>> mappings;
    std::vector<std::vector<uint8_t>> copies;
    explicit CopyFloor(const Senders& senders) {
        for (const auto& sender : senders.senders) {
            mappings.push_back(std::make_unique<SegmentMapping>(sender->segmentId()));
            copies.emplace_back(frameBytes);
        }
    }
    double copy() {
        std::vector<const uint8_t*> newest;
        for (const auto& mapping : mappings) newest.push_back(mapping->newestPixels());
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < mappings.size(); ++i) std::memcpy(copies[i].data(), newest[i], frameBytes);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Each receiver takes two frames before the timing starts: its first copy into each of its two
// textures gives that texture its storage.
std::vector<ofxTextureShare::Receiver> receiversFor(Senders& senders, bool invert) {
    std::vector<ofxTextureShare::Receiver> receivers;
    for (size_t i = 0; i < senders.senders.size(); ++i) {
        receivers.emplace_back("Bench" + std::to_string(i + 1), GL_RGB, ofColor(50, 50, 50));
        receivers.back().setInvert(invert);
    }
    for (int frame = 0; frame < 2; ++frame) {
        senders.publish();
        for (auto& receiver : receivers) receiver.update();
    }
    return receivers;
}

// range(0): receivers; range(1): invert; range(2): 1 publishes a new frame before each receive.
// With new frames, each iteration also times the copy floor of a frame just published, and
// floor_ratio is the receives' time over the floor's.
void receive(benchmark::State& state) {
    Senders senders(int(state.range(0)));
    std::vector<ofxTextureShare::Receiver> receivers = receiversFor(senders, state.range(1) != 0);
    CopyFloor floor(senders);
    const bool changed = state.range(2) != 0;
    size_t missed = 0;
    double floorSeconds = 0, receiveSeconds = 0;
    for (auto _ : state) {
        if (changed) {
            senders.publish();
            floorSeconds += floor.copy();
            senders.publish();
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& receiver : receivers) {
            receiver.update();
            if (!receiver.isReceived()) ++missed;
        }
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        receiveSeconds += seconds;
    }
    state.counters["missed"] = double(missed);
    if (changed) {
        state.counters["floor_ms"] = benchmark::Counter(floorSeconds * 1e3 / double(state.iterations()));
        state.counters["floor_ratio"] = receiveSeconds / floorSeconds;
    }
}
BENCHMARK(receive)
    ->ArgNames({"receivers", "invert", "changed"})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({16, 1, 1})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The Receive panel's listing: 64 senders, each of its own process.
void listSenders(benchmark::State& state) {
    std::vector<std::unique_ptr<SenderTool>> tools;
    for (int i = 0; i < 64; ++i) {
        tools.push_back(std::make_unique<SenderTool>(
            std::vector<std::string>{"--name", "List" + std::to_string(i), "--size", "8x8", "--fps", "1"}));
        if (!startAndWaitReady(*tools.back())) {
            state.SkipWithError("texshare-send did not get ready");
            return;
        }
    }
    const ofxTextureShare::Receiver probe(probeSenderName, GL_RGB, ofColor(50, 50, 50));
    size_t listed = 0;
    for (auto _ : state) listed = probe.listSenderNames().size();
    state.counters["listed"] = double(listed);
}
BENCHMARK(listSenders)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const SenderScope scope;
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
