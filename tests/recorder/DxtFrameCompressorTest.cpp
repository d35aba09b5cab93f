// The frame compressor on its own, with the test as its writer: the frames it hands out, the
// padding to whole blocks, restarts and reallocation, and its destruction under a busy worker.
#include <cstring>
#include <memory>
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
};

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

TEST(DxtFrameCompressorLifetime, DestroyingWhileTheWorkerCompressesWaitsForIt) {
    // Large enough that one compression takes many milliseconds.
    const ofTexture texture = textureFrom(numberedImage(3, 4096, 4096));
    auto compressor = std::make_unique<DxtFrameCompressor>(0, 3);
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
