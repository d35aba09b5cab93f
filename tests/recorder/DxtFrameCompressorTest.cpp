// The frame compressor on its own, with the test as its writer: the frames it hands out, read
// at once or drawn and read a frame later, the padding to whole blocks, preparing ahead,
// restarts and reallocation, drops, and its destruction under a busy worker.
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DxtFrameCompressor.h"
#include "RecorderTestSupport.h"

namespace {

const ::testing::Environment* const glEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

// The test plays the writer: it takes frames itself through hasFrame, getFrame, releaseFrame.
class DxtFrameCompressorTest : public ::testing::Test {
protected:
    void feed(const ofTexture& texture) {
        const uint64_t compressed = compressor.framesCompressed;
        compressor.addFrame(texture);
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressed + 1; }, recorderBound,
                               recorderPoll));
    }
    // The same through a buffer the texture is drawn into, read back at the next frame.
    void feedDrawn(ofFbo& buffer, const ofTexture& texture) {
        const uint64_t compressed = compressor.framesCompressed;
        addDrawnFrame(buffer, texture);
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressed + 1; }, recorderBound,
                               recorderPoll));
    }
    void addDrawnFrame(ofFbo& buffer, const ofTexture& texture) {
        compressor.addFrame(buffer, [&] {
            ++draws;
            buffer.begin();
            texture.draw(0, 0);
            buffer.end();
        });
    }
    // Takes a frame and checks that it holds the image numbered `number`.
    void expectFrame(int number, int width, int height, int alignedWidth, int alignedHeight) {
        ASSERT_TRUE(compressor.hasFrame());
        uint64_t size = 0;
        const uint8_t* data = compressor.getFrame(size);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, uint64_t(alignedWidth) * alignedHeight / 2);
        const std::vector<uint8_t> expected = dxt1Blocks(numberedImage(number, width, height), alignedWidth, alignedHeight);
        EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << "image " << number;
        compressor.releaseFrame();
        EXPECT_FALSE(compressor.hasFrame());
    }

    DxtFrameCompressor compressor{0, 3};
    int draws = 0;
};

// Threads of this process.
size_t threadCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(DxtFrameCompressorTest, WriterTakesImagesOneByOneOnceMoreThanThreeAreCompressed) {
    uint64_t size = 99;
    EXPECT_FALSE(compressor.hasFrame());
    EXPECT_EQ(compressor.getFrame(size), nullptr);
    EXPECT_EQ(size, 0u);

    const int width = 96, height = 64;
    for (int image = 1; image <= 3; ++image) {
        feed(textureFrom(numberedImage(image, width, height)));
        EXPECT_FALSE(compressor.hasFrame()) << "after " << image << " compressed";
    }
    for (int image = 4; image <= 7; ++image) {
        feed(textureFrom(numberedImage(image, width, height)));
        expectFrame(image - 3, width, height, width, height);
    }
    EXPECT_EQ(compressor.framesSubmitted, 7u);
    EXPECT_EQ(compressor.framesCompressed, 7u);
    EXPECT_EQ(compressor.framesDropped, 0u);
    compressor.resetFrameStatistics();
    EXPECT_EQ(compressor.framesSubmitted + compressor.framesCompressed + compressor.framesDropped, 0u);
}

TEST_F(DxtFrameCompressorTest, SidesArePaddedToWholeBlocks) {
    // 1918 x 1080 compresses as 1920 x 1080; the padding stays transparent black.
    const int width = 1918, height = 1080;
    for (int image = 1; image <= 4; ++image)
        feed(textureFrom(numberedImage(image, width, height)));
    expectFrame(1, width, height, 1920, 1080);
}

TEST_F(DxtFrameCompressorTest, NewSizeOrNewRecordingStartsFromAnEmptyRing) {
    for (int image = 1; image <= 5; ++image)
        feed(textureFrom(numberedImage(image, 64, 64)));

    // A restart forgets what the ring held: the next frame taken is the next recording's first.
    compressor.restartRing();
    EXPECT_FALSE(compressor.hasFrame());
    for (int image = 101; image <= 104; ++image)
        feed(textureFrom(numberedImage(image, 64, 64)));
    expectFrame(101, 64, 64, 64, 64);

    // Another size remakes the slots at that size.
    compressor.restartRing();
    for (int image = 201; image <= 204; ++image)
        feed(textureFrom(numberedImage(image, 30, 18)));
    expectFrame(201, 30, 18, 32, 20);
}

TEST_F(DxtFrameCompressorTest, DrawnImagesArriveInOrderAndOneLeftInTheBufferWhenTexturesFollowIsMissed) {
    const int width = 96, height = 64;
    const std::vector<ofTexture> textures = numberedTextures(1, 10, width, height);
    ofFbo buffer;
    buffer.allocate(width, height, GL_RGBA, 0);
    for (int image = 1; image <= 3; ++image)
        feedDrawn(buffer, textures[image - 1]);
    EXPECT_FALSE(compressor.hasFrame());
    for (int image = 4; image <= 6; ++image) {
        feedDrawn(buffer, textures[image - 1]);
        expectFrame(image - 3, width, height, width, height);
    }
    EXPECT_EQ(draws, 6);

    // Textures read at once: image 6, still in the caller's buffer, is never read back.
    feed(textures[6]);
    expectFrame(4, width, height, width, height);
    compressor.addFrame(textures[7]);   // would hand on image 6: nothing to compress
    feed(textures[8]);
    expectFrame(5, width, height, width, height);
    feed(textures[9]);
    expectFrame(7, width, height, width, height);
    EXPECT_EQ(compressor.framesSkipped, 1u);

    // And back: the images of the texture frames are in the ring already.
    for (int image = 11; image <= 12; ++image) {
        feedDrawn(buffer, textureFrom(numberedImage(image, width, height)));
        expectFrame(image - 3, width, height, width, height);
    }
    EXPECT_EQ(compressor.framesSubmitted, 12u);
    EXPECT_EQ(compressor.framesDropped, 0u);
}

// One thread compresses, several times as long as a read-back takes, so that frames added
// back to back come while it compresses on a loaded machine too.
TEST(DxtFrameCompressorDrops, AFrameArrivingWhileTheWorkerCompressesIsDroppedUntouched) {
    DxtFrameCompressor compressor(0, 3, 1);
    const int side = 2048;
    const ofTexture texture = textureFrom(numberedImage(3, side, side));
    ofFbo buffer;
    buffer.allocate(side, side, GL_RGBA, 0);
    int draws = 0;
    // Read at once, then drawn (drawing nothing) and read at the next frame.
    const std::function<void()> forms[] = {[&] { compressor.addFrame(texture); },
                                           [&] { compressor.addFrame(buffer, [&] { ++draws; }); }};
    for (const auto& addFrame : forms) {
        // A drop after a frame of this form was taken in, so that the worker compresses one.
        int taken = 0, drops = 0;
        for (int frame = 0; frame < 1000 && (taken == 0 || drops == 0); ++frame) {
            const int drawsBefore = draws;
            const uint64_t submitted = compressor.framesSubmitted;
            const uint64_t droppedBefore = compressor.framesDropped;
            addFrame();
            const bool dropped = compressor.framesDropped == droppedBefore + 1;
            EXPECT_EQ(compressor.framesSubmitted, dropped ? submitted : submitted + 1);
            if (dropped) {
                EXPECT_EQ(draws, drawsBefore);
                if (taken > 0)
                    ++drops;
                else   // still busy with a frame of the other form
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                EXPECT_EQ(compressor.framesDropped, droppedBefore);
                ++taken;
            }
        }
        EXPECT_GT(drops, 0);
    }
    EXPECT_GT(draws, 0);
}

TEST(DxtFrameCompressorPrepare, MakesTheSlotsAndStartsTheThreadsBeforeTheFirstFrame) {
    {
        DxtFrameCompressor compressor(0, 3);
        uint64_t size = 0;
        compressor.prepare(64, 40);
        EXPECT_NE(compressor.getFrame(size), nullptr);
        EXPECT_EQ(size, 64u * 40u / 2u);
    }

    DxtFrameCompressor compressor(0, 3);
    const size_t before = threadCount();
    compressor.prepare(1918, 1078);
    const size_t prepared = threadCount();
    EXPECT_GT(prepared, before);
    // Frames of the prepared size, padded, start no thread and make nothing again: the
    // writer's first frame is the first image.
    for (int image = 1; image <= 4; ++image) {
        const uint64_t compressed = compressor.framesCompressed;
        compressor.addFrame(textureFrom(numberedImage(image, 1918, 1078)));
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressed + 1; }, recorderBound,
                               recorderPoll));
    }
    EXPECT_EQ(threadCount(), prepared);
    ASSERT_TRUE(compressor.hasFrame());
    uint64_t size = 0;
    const uint8_t* data = compressor.getFrame(size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, 1920u * 1080u / 2u);
    const std::vector<uint8_t> expected = dxt1Blocks(numberedImage(1, 1918, 1078), 1920, 1080);
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    compressor.releaseFrame();
}

TEST(DxtFrameCompressorLifetime, DestroyingWhileTheWorkerCompressesWaitsForIt) {
    // Large enough that one compression, on one thread, takes many milliseconds.
    const ofTexture texture = textureFrom(numberedImage(3, 4096, 4096));
    auto compressor = std::make_unique<DxtFrameCompressor>(0, 3, 1);
    // A frame dropped right after another shows that the worker is compressing that one:
    // the compressor is destroyed at that moment. Buffers freed under the worker would be a
    // use after free, which ThreadSanitizer reports.
    bool workerBusy = false;
    for (int attempt = 0; attempt < 1000 && !workerBusy; ++attempt) {
        compressor->addFrame(texture);
        compressor->addFrame(texture);
        workerBusy = compressor->framesDropped > 0;
    }
    ASSERT_TRUE(workerBusy);
    compressor.reset();
}

}   // namespace
