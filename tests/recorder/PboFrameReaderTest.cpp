// The read-back ring in a real GL context: the two-reads delay, transfers and copies made
// apart, size changes, row packing and pixel types.
#include <vector>

#include <gtest/gtest.h>

#include "PboFrameReader.h"
#include "RecorderTestSupport.h"
#include "ofFbo.h"
#include "ofGraphics.h"

namespace {

const ::testing::Environment* const glEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

void paint(ofFbo& fbo, int frame) {
    fbo.begin();
    ofClear(static_cast<float>(frame * 40), static_cast<float>(255 - frame * 40), 7, 255);
    fbo.end();
}

// True when every pixel of the RGBA read-back is the colour that paint gave that frame.
bool holdsFrame(const ofPixels& pixels, int frame) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t* p = pixels.getData() + i;
        if (p[0] != frame * 40 || p[1] != 255 - frame * 40 || p[2] != 7)
            return false;
    }
    return pixels.size() > 0;
}

TEST(PboFrameReader, DeliversTheFrameTwoReadsOldAndStartsOverAfterASizeChange) {
    ofFbo fbo;
    fbo.allocate(8, 4, GL_RGBA, 0);
    PboFrameReader reader(3);
    ofPixels pixels;
    for (int frame = 1; frame <= 5; ++frame) {
        paint(fbo, frame);
        ASSERT_TRUE(reader.read(fbo, pixels, PboFrameReader::Rgba));
        EXPECT_EQ(pixels.getWidth(), 8);
        EXPECT_EQ(pixels.getHeight(), 4);
        EXPECT_EQ(pixels.getNumChannels(), 4);
        if (frame >= 3) {
            EXPECT_TRUE(holdsFrame(pixels, frame - 2)) << "read " << frame;
        }
    }

    fbo.allocate(12, 4, GL_RGBA, 0);
    for (int frame = 1; frame <= 4; ++frame) {
        paint(fbo, frame);
        ASSERT_TRUE(reader.read(fbo, pixels, PboFrameReader::Rgba));
        EXPECT_EQ(pixels.getWidth(), 12);
        if (frame >= 3) {
            EXPECT_TRUE(holdsFrame(pixels, frame - 2)) << "read " << frame << " at the new size";
        }
    }
}

TEST(PboFrameReader, TransfersAndCopiesOutApart) {
    ofFbo fbo;
    fbo.allocate(8, 4, GL_RGBA, 0);
    PboFrameReader reader(3);
    ofPixels pixels;
    EXPECT_FALSE(reader.copyOut(0, pixels));   // no buffers yet
    for (int frame = 1; frame <= 4; ++frame) {
        paint(fbo, frame);
        ASSERT_TRUE(reader.transfer(fbo, PboFrameReader::Rgba));
    }
    for (int ago = 0; ago < 3; ++ago) {
        ASSERT_TRUE(reader.copyOut(ago, pixels));
        EXPECT_TRUE(holdsFrame(pixels, 4 - ago)) << ago << " transfers ago";
    }
    EXPECT_FALSE(reader.copyOut(3, pixels));   // beyond the ring
    EXPECT_TRUE(holdsFrame(pixels, 2));

    // A mapped buffer is read in place while transfers go into the others; one into it
    // unmaps it first.
    const uint8_t* mapped = reader.map(0);
    ASSERT_NE(mapped, nullptr);
    paint(fbo, 5);
    ASSERT_TRUE(reader.transfer(fbo, PboFrameReader::Rgba));
    EXPECT_EQ(mapped[0], 4 * 40);
    EXPECT_EQ(mapped[8 * 4 * 4 - 3], 255 - 4 * 40);
    paint(fbo, 6);
    ASSERT_TRUE(reader.transfer(fbo, PboFrameReader::Rgba));
    ASSERT_TRUE(reader.transfer(fbo, PboFrameReader::Rgba));   // into the mapped buffer
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(reader.copyOut(0, pixels));
    EXPECT_TRUE(holdsFrame(pixels, 6));

    // Buffers made ahead of the first transfer can be copied out at their size.
    PboFrameReader prepared(3);
    ASSERT_TRUE(prepared.allocate(5, 3, PboFrameReader::Rgba));
    EXPECT_FALSE(prepared.allocate(5, 3, 3));
    ASSERT_TRUE(prepared.copyOut(2, pixels));
    EXPECT_EQ(pixels.getWidth(), 5);
    EXPECT_EQ(pixels.getHeight(), 3);
    EXPECT_EQ(pixels.getNumChannels(), 4);
}

TEST(PboFrameReader, ThreeChannelRowsOfAnyWidthArriveWhole) {
    ofFbo fbo;
    fbo.allocate(5, 3, GL_RGBA, 0);   // rows of 15 bytes
    PboFrameReader reader(3);
    ofPixels pixels;
    for (int frame = 1; frame <= 3; ++frame) {
        paint(fbo, frame);
        ASSERT_TRUE(reader.read(fbo, pixels, PboFrameReader::Rgb));
    }
    ASSERT_EQ(pixels.size(), 5u * 3u * 3u);
    for (size_t i = 0; i < pixels.size(); i += 3)
        EXPECT_EQ(pixels.getData()[i], 40) << "byte " << i;
}

TEST(PboFrameReader, UnknownPixelTypeLeavesTheDestinationAlone) {
    ofFbo fbo;
    fbo.allocate(4, 4, GL_RGBA, 0);
    PboFrameReader reader(3);
    ofPixels pixels;
    pixels.allocate(2, 2, 1);
    pixels.getData()[0] = 99;
    EXPECT_FALSE(reader.read(fbo, pixels, 3));
    EXPECT_EQ(pixels.getWidth(), 2);
    EXPECT_EQ(pixels.getData()[0], 99);
}

TEST(PboFrameReader, RingOfOneDeliversTheFrameJustRead) {
    ofFbo fbo;
    fbo.allocate(4, 4, GL_RGBA, 0);
    PboFrameReader reader(1);
    ofPixels pixels;
    paint(fbo, 2);
    ASSERT_TRUE(reader.read(fbo, pixels, PboFrameReader::Rgba));
    EXPECT_TRUE(holdsFrame(pixels, 2));
}

}   // namespace
