// Receiving a 1920 x 1080 sender of another process into a GL_RGB texture, one update a
// frame: frames per second (items per second) and the copy cost of one frame (time per
// iteration). glFinish makes the copy into the texture part of the measured time.
#include <benchmark/benchmark.h>

#include <memory>

#include "Receiver.h"
#include "TexshareTestSupport.h"
#include "ofAppRunner.h"

namespace {

void receiveFullHd(benchmark::State& state) {
    const bool invert = state.range(0) != 0;
    SenderTool sender({"--name", "BenchFullHd", "--size", "1920x1080", "--fps", "60", "--pattern", "bars"});
    if (!startAndWaitReady(sender)) {
        state.SkipWithError("texshare-send did not get ready");
        return;
    }
    ofxTextureShare::Receiver receiver("BenchFullHd", GL_RGB, ofColor(50, 50, 50));
    receiver.setInvert(invert);
    if (!eventually([&] {
            receiver.update();
            return receiver.isReceived() && receiver.getTexture().getWidth() == 1920;
        })) {
        state.SkipWithError("sender not received");
        return;
    }
    size_t missed = 0;
    for (auto _ : state) {
        receiver.update();
        glFinish();
        if (!receiver.isReceived()) ++missed;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 4);
    state.counters["missed"] = static_cast<double>(missed);
}
BENCHMARK(receiveFullHd)->ArgName("invert")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const SenderScope scope;
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
