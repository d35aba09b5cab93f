// The frame compressor on its own, with the test as its writer: the frames it hands out at the
// texture's size or scaled, the scaling beside the GPU's, the padding to whole blocks, preparing
// ahead, restarts and reallocation, drops, and its destruction under a busy worker.
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DxtFrameCompressor.h"
#include "ofFbo.h"
#include "RecorderTestSupport.h"

namespace {

const ::testing::Environment* const glEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

// The test plays the writer: it takes frames itself through hasFrame, getFrame, releaseFrame.
class DxtFrameCompressorTest : public ::testing::Test {
protected:
    // At the texture's size, or scaled to width x height.
    void feed(const ofTexture& texture, int width = 0, int height = 0) {
        const uint64_t compressed = compressor.framesCompressed;
        if (width > 0)
            compressor.addFrame(texture, width, height);
        else
            compressor.addFrame(texture);
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressed + 1; }, recorderBound,
                               recorderPoll));
    }
    // Takes a frame and checks that it holds the image numbered `number`.
    void expectFrame(int number, int width, int height, int alignedWidth, int alignedHeight) {
        expectBlocks(dxt1Blocks(numberedImage(number, width, height), alignedWidth, alignedHeight), number);
    }
    void expectBlocks(const std::vector<uint8_t>& expected, int number) {
        ASSERT_TRUE(compressor.hasFrame());
        uint64_t size = 0;
        const uint8_t* data = compressor.getFrame(size);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, expected.size());
        EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << "image " << number;
        compressor.releaseFrame();
        EXPECT_FALSE(compressor.hasFrame());
    }

    DxtFrameCompressor compressor{0, 3};
};

// The image stretched by the GPU: the texture drawn stretched with linear filtering, read back.
ofPixels scaledByGl(const ofPixels& source, int width, int height) {
    const ofTexture texture = textureFrom(source);
    ofFbo scaled;
    scaled.allocate(width, height, GL_RGBA, 0);
    scaled.begin();
    texture.draw(0, 0, static_cast<float>(width), static_cast<float>(height));
    scaled.end();
    ofPixels pixels;
    scaled.readToPixels(pixels);
    return pixels;
}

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

// The movie shows what the GPU's stretched drawing showed: up and down, by odd factors, with
// sides of no whole blocks. A sharp-edged image and a noisy one.
TEST(BilinearScaling, MatchesTheGpusLinearFilterWithinOneLevel) {
    ofPixels noise;
    noise.allocate(61, 47, 4);
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t(61) * 47 * 4; ++i) {
        state = state * 1103515245u + 12345u;
        noise.getData()[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
    }
    struct Case {
        ofPixels source;
        int width, height;
    };
    const Case cases[] = {{numberedImage(5, 1024, 768), 1920, 1080}, {numberedImage(6, 1920, 1080), 1280, 720},
                          {numberedImage(7, 1024, 768), 1918, 1078}, {noise, 250, 31},
                          {noise, 13, 101},                          {noise, 61, 47}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.getWidth()) + " x " + std::to_string(c.source.getHeight()) + " to " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        const ofPixels ours = scaledOnTheProcessor(c.source, c.width, c.height);
        const ofPixels gl = scaledByGl(c.source, c.width, c.height);
        EXPECT_LE(largestColourDifference(ours.getData(), gl.getData(), size_t(c.width) * c.height), 1);
    }
}

TEST_F(DxtFrameCompressorTest, ScaledFramesAreTheScalersImageInWholeBlocks) {
    const int sourceWidth = 96, sourceHeight = 64, width = 150, height = 50;   // 152 x 52 in blocks
    for (int image = 1; image <= 4; ++image)
        feed(textureFrom(numberedImage(image, sourceWidth, sourceHeight)), width, height);
    expectBlocks(dxt1Blocks(scaledOnTheProcessor(numberedImage(1, sourceWidth, sourceHeight), width, height), 152, 52),
                 1);
}

// One compressing thread and frames scaled far up, so that each real image keeps the worker
// for tens of milliseconds while the frames come back to back.
TEST(DxtFrameCompressorDrops, AFrameRightBehindTheOneCompressedIsKeptAndOneBehindTwoIsDropped) {
    DxtFrameCompressor compressor(0, 3, 1);
    constexpr int side = 4096;
    const std::vector<ofTexture> textures = numberedTextures(1, 4, 64, 64);
    // Two frames of the ring's undefined contents; the third hands the worker image 1.
    for (uint64_t frame = 1; frame <= 2; ++frame) {
        compressor.addFrame(textures[frame - 1], side, side);
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == frame; }, recorderBound, recorderPoll));
    }
    compressor.addFrame(textures[2], side, side);
    // However far the worker has come with image 1, one frame at most is ahead of this one:
    // a late frame's catch-up, kept.
    compressor.addFrame(textures[3], side, side);
    EXPECT_EQ(compressor.framesSubmitted, 4u);
    EXPECT_EQ(compressor.framesDropped, 0u);
    // Back to back, faster than the worker: frames come with two ahead, and are dropped untouched.
    std::vector<int> acceptedImages = {1, 2, 3, 4};
    for (int fed = 4; compressor.framesDropped == 0 && fed < 1000; ++fed) {
        const uint64_t submitted = compressor.framesSubmitted, dropped = compressor.framesDropped;
        compressor.addFrame(textures[static_cast<size_t>(fed % 4)], side, side);
        EXPECT_EQ(compressor.framesSubmitted + compressor.framesDropped, submitted + dropped + 1);
        if (compressor.framesSubmitted > submitted)
            acceptedImages.push_back(fed % 4 + 1);
    }
    EXPECT_GT(compressor.framesDropped, 0u);
    // Every frame taken in is compressed, in order: the writer gets the image of the frame three
    // before the latest.
    ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressor.framesSubmitted; }, recorderBound,
                           recorderPoll));
    ASSERT_TRUE(compressor.hasFrame());
    uint64_t size = 0;
    const uint8_t* data = compressor.getFrame(size);
    ASSERT_NE(data, nullptr);
    const int expectedImage = acceptedImages[acceptedImages.size() - 4];
    const std::vector<uint8_t> expected =
        dxt1Blocks(scaledOnTheProcessor(numberedImage(expectedImage, 64, 64), side, side), side, side);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << "image " << expectedImage;
    compressor.releaseFrame();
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
    // writer's first frame is the first image. (The thread that faults the slots' pages in
    // may have ended meanwhile.)
    for (int image = 1; image <= 4; ++image) {
        const uint64_t compressed = compressor.framesCompressed;
        compressor.addFrame(textureFrom(numberedImage(image, 1918, 1078)));
        ASSERT_TRUE(eventually([&] { return compressor.framesCompressed == compressed + 1; }, recorderBound,
                               recorderPoll));
    }
    EXPECT_LE(threadCount(), prepared);
    ASSERT_TRUE(compressor.hasFrame());
    uint64_t size = 0;
    const uint8_t* data = compressor.getFrame(size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, 1920u * 1080u / 2u);
    const std::vector<uint8_t> expected = dxt1Blocks(numberedImage(1, 1918, 1078), 1920, 1080);
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    compressor.releaseFrame();
}

// The slots' pages are faulted in without a frame and off the caller's thread, so that neither
// Start nor the first compressions pay for them.
TEST(DxtFrameCompressorPrepare, SlotsBecomeResidentBeforeTheFirstFrame) {
    constexpr int side = 8192;
    constexpr size_t slotBytes = size_t{side} * side / 2;   // 32 MB, three of them
    DxtFrameCompressor compressor(0, 3);
    const size_t before = residentBytes();
    ASSERT_TRUE(compressor.prepare(side, side));
    EXPECT_TRUE(eventually([&] { return residentBytes() >= before + 3 * slotBytes - (size_t{1} << 20); },
                           recorderBound, std::chrono::milliseconds(10)))
        << "resident " << (residentBytes() - before) / 1000000 << " MB more";
    EXPECT_EQ(compressor.framesCompressed, 0u);
}

TEST(DxtFrameCompressorLifetime, DestroyingWhileTheWorkerCompressesWaitsForIt) {
    // Scaled large enough that one compression, on one thread, takes many milliseconds.
    const ofTexture texture = textureFrom(numberedImage(3, 64, 64));
    auto compressor = std::make_unique<DxtFrameCompressor>(0, 3, 1);
    // A frame dropped shows that two are ahead of it, one compressed or about to be: the
    // compressor is destroyed at that moment. Buffers freed under the worker would be a use
    // after free, which ThreadSanitizer reports.
    bool workerBusy = false;
    for (int attempt = 0; attempt < 1000 && !workerBusy; ++attempt) {
        compressor->addFrame(texture, 4096, 4096);
        workerBusy = compressor->framesDropped > 0;
    }
    ASSERT_TRUE(workerBusy);
    compressor.reset();
}

}   // namespace
