// The receiving side against real senders, into real GL textures.
#include "FrameSegment.h"
#include "ObjectNames.h"
#include "SpoutReceiver.h"
#include "TexshareTestSupport.h"
#include "TextureShareSender.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

// Holds a sender name in a zero-filled 256-byte char array, because the receiver calls take a
// writable char pointer rather than a string; at most 255 characters are copied, so the text
// always ends in a NUL.
struct NameBuffer {
    char text[256] = {};
    explicit NameBuffer(const std::string& name) { name.copy(text, sizeof text - 1); }
};

using Pixels = std::vector<uint8_t>;
// An opaque colour that none of the test patterns use, so finding it still in a texture shows that
// nothing was copied there.
const uint8_t sentinel[4] = {7, 7, 7, 255};

// Builds RGBA bytes, 4 per pixel. The size_t cast comes before the multiply so large frames are
// not sized in 32 bits.
Pixels sentinelPixels(uint32_t width, uint32_t height) {
    Pixels pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], sentinel, 4);
    return pixels;
}

// A GL_RGB texture, as the receivers use, filled with the sentinel colour.
GLuint makeTexture(uint32_t width, uint32_t height) {
    // The RGBA data is stored into a GL_RGB texture, so its alpha is dropped; reading the texture
    // back as RGBA gives alpha 255, which matches the sentinel's own alpha. The unpack alignment
    // is left at 1 afterwards.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const Pixels pixels = sentinelPixels(width, height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The texture's memory, row 0 first.
Pixels readTexture(GLuint texture, uint32_t width, uint32_t height) {
    // glGetTexImage writes the whole of level 0, so width and height must be the texture's real
    // size or the buffer is the wrong length.
    Pixels pixels(size_t(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Returns only red, green and blue, as ints, so results compare directly with the colour constants
// below and print as numbers; alpha is ignored.
std::vector<int> pixelAt(const Pixels& pixels, uint32_t width, uint32_t x, uint32_t row) {
    const uint8_t* p = &pixels[(size_t(row) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Publishes the quadrants pattern, bottom row first.
void publishQuadrants(texshare::TextureShareSender& sender) {
    // Memory row 0 is the image's bottom. Rows at or above h/2 are the top half, with red on the
    // left and green on the right; the lower half is blue on the left and white on the right. For
    // 64x48, rows 24 to 47 are red and green.
    const uint32_t w = sender.width(), h = sender.height();
    Pixels pixels(size_t(w) * h * 4);
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t x = 0; x < w; ++x) {
            const bool top = row >= h / 2, right = x >= w / 2;
            const std::vector<int>& c = top ? (right ? green : red) : (right ? white : blue);
            uint8_t* p = &pixels[(size_t(row) * w + x) * 4];
            p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]), p[3] = 255;
        }
    // A failed ASSERT here returns only from this helper, so the calling test keeps running with
    // the failure recorded.
    ASSERT_TRUE(sender.publish(pixels.data()));
}

}  // namespace

// One hidden 64x64 GLFW window provides a current GL context for the whole suite. GLEW is
// initialised only after that context is current. Textures made through texture() are deleted
// after each test.
class SpoutReceiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "texshare test", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
        ASSERT_EQ(glewInit(), GLEW_OK);
    }
    static void TearDownTestSuite() {
        glfwDestroyWindow(window);
        glfwTerminate();
    }
    void TearDown() override {
        for (GLuint texture : textures) glDeleteTextures(1, &texture);
    }
    // Records the new texture so that TearDown deletes it; it starts filled with the sentinel.
    GLuint texture(uint32_t width, uint32_t height) {
        textures.push_back(makeTexture(width, height));
        return textures.back();
    }
    // Wraps ReceiveTexture for a 2D texture, inverting by default. As the tests use it, width and
    // height are updated in place to the sender's size.
    bool receive(SpoutReceiver& receiver, NameBuffer& name, unsigned& width, unsigned& height, GLuint id,
                 bool invert = true) {
        return receiver.ReceiveTexture(name.text, width, height, id, GL_TEXTURE_2D, invert, 0);
    }

    static GLFWwindow* window;
    SenderScope scope;
    std::vector<GLuint> textures;
};
GLFWwindow* SpoutReceiverTest::window = nullptr;

// A receiver created before any sender exists must fail without touching the caller's sizes, and
// must then connect by itself once the sender appears.
TEST_F(SpoutReceiverTest, ConnectsWhenFoundAndLaterWhenTheSenderAppears) {
    NameBuffer name("Late Cam");
    unsigned width = 11, height = 22;
    SpoutReceiver early;
    // No sender is running yet, so creation fails and the 11 and 22 passed in stay unchanged.
    EXPECT_FALSE(early.CreateReceiver(name.text, width, height));
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 22u);
    const GLuint placeholder = texture(1920, 1080);
    width = 1920, height = 1080;
    EXPECT_FALSE(receive(early, name, width, height, placeholder));

    RunningSender tool({"--name", "Late Cam", "--size", "64x48", "--pattern", "quadrants"});
    // The receiver that was refused connects on its next receive and reports the size.
    EXPECT_TRUE(receive(early, name, width, height, placeholder));
    // These are the sender's 64x48, not the 1920x1080 that was passed in; the return value is
    // true, but the texture's size does not match.
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    EXPECT_EQ(readTexture(placeholder, 1920, 1080), sentinelPixels(1920, 1080)) << "a new size copies nothing";

    // A second receiver made while the sender runs finds it at once, reports its size and leaves
    // the name as it was.
    SpoutReceiver found;
    width = height = 0;
    EXPECT_TRUE(found.CreateReceiver(name.text, width, height));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    EXPECT_STREQ(name.text, "Late Cam");
}

// The quadrants pattern is published bottom row first. Inverting puts the image's top (red, green)
// in texture row 0; without inverting, the bottom (blue, white) is in row 0.
TEST_F(SpoutReceiverTest, InvertGivesAnUprightTexture) {
    RunningSender tool({"--name", "Quad", "--size", "64x48", "--pattern", "quadrants"});
    struct Case {
        bool invert;
        std::vector<int> row0Left, row0Right, lastRowLeft, lastRowRight;
    };
    const Case cases[] = {
        {true, red, green, blue, white},   // row 0 is the image's top
        {false, blue, white, red, green},  // the sender's rows as stored, bottom first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invert ? "invert" : "no invert");
        NameBuffer name("Quad");
        SpoutReceiver receiver;
        unsigned width = 0, height = 0;
        ASSERT_TRUE(receiver.CreateReceiver(name.text, width, height));
        // The target is sized from what CreateReceiver reported, so that the receive copies into
        // it.
        const GLuint target = texture(width, height);
        // The caller's GL state survives the receive.
        const GLuint other = texture(4, 4);
        // Another texture is bound and an unusual unpack alignment of 8 is set, so the checks
        // below can tell whether the receive puts the caller's state back.
        glBindTexture(GL_TEXTURE_2D, other);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        ASSERT_TRUE(receive(receiver, name, width, height, target, c.invert));
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(GLuint(bound), other);
        EXPECT_EQ(alignment, 8);
        // Unbinds the other texture before reading back, so it is not left bound into the next
        // case.
        glBindTexture(GL_TEXTURE_2D, 0);

        const Pixels pixels = readTexture(target, 64, 48);
        EXPECT_EQ(pixelAt(pixels, 64, 0, 0), c.row0Left);
        EXPECT_EQ(pixelAt(pixels, 64, 63, 0), c.row0Right);
        EXPECT_EQ(pixelAt(pixels, 64, 0, 47), c.lastRowLeft);
        EXPECT_EQ(pixelAt(pixels, 64, 63, 47), c.lastRowRight);
        // The alpha of pixel 0 is 255 even though the texture has no alpha channel: GL fills it in
        // when an RGB texture is read back as RGBA.
        EXPECT_EQ(pixels[3], 255);
    }
}

// Inverted frames are copied in bands of rows: every row must land flipped, also in the
// last, shorter band and when a single row fills a band.
TEST_F(SpoutReceiverTest, InvertFlipsEveryRowOfTallAndWideFrames) {
    // 1920x301 has a row count that is not a round number; 16384x7 has rows of 64 KiB each; 3x1000
    // has many short rows.
    const struct {
        uint32_t width, height;
    } sizes[] = {{1920, 301}, {16384, 7}, {3, 1000}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Rows", size.width, size.height)) << sender.lastError();
        Pixels frame(size_t(size.width) * size.height * 4);
        // Each row carries its own number: the low byte goes in red and the high byte in green, so
        // all 1000 rows of the tallest case differ. Blue holds x.
        for (uint32_t row = 0; row < size.height; ++row)
            for (uint32_t x = 0; x < size.width; ++x) {
                uint8_t* p = &frame[(size_t(row) * size.width + x) * 4];
                p[0] = uint8_t(row), p[1] = uint8_t(row >> 8), p[2] = uint8_t(x), p[3] = 255;
            }
        ASSERT_TRUE(sender.publish(frame.data()));
        NameBuffer name("Rows");
        SpoutReceiver receiver;
        unsigned width = 0, height = 0;
        ASSERT_TRUE(receiver.CreateReceiver(name.text, width, height));
        const GLuint target = texture(width, height);
        ASSERT_TRUE(receive(receiver, name, width, height, target, true));
        const Pixels pixels = readTexture(target, width, height);
        const size_t rowBytes = size_t(size.width) * 4;
        // Texture row r must equal frame row height-1-r byte for byte, alpha included, because
        // both sides have alpha 255. The ASSERT stops the check at the first row that differs.
        for (uint32_t row = 0; row < size.height; ++row)
            ASSERT_EQ(0, std::memcmp(&pixels[row * rowBytes], &frame[(size.height - 1 - row) * rowBytes], rowBytes))
                << "texture row " << row;
    }
}

// A size change is first only reported; a frame is copied once the caller's texture has the new
// size and a frame at that size has been published.
TEST_F(SpoutReceiverTest, NewSizeIsReportedWithoutCopyingThenCopied) {
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create("Resizing", 640, 480)) << sender.lastError();
    publishQuadrants(sender);
    NameBuffer name("Resizing");
    SpoutReceiver receiver;
    unsigned width = 0, height = 0;
    ASSERT_TRUE(receiver.CreateReceiver(name.text, width, height));
    const GLuint small = texture(640, 480);
    ASSERT_TRUE(receive(receiver, name, width, height, small));
    // Inverted by default, so texture row 0 holds the image's top-left quadrant, which is red.
    EXPECT_EQ(pixelAt(readTexture(small, 640, 480), 640, 0, 0), red);

    ASSERT_TRUE(sender.resize(800, 600));
    const GLuint stale = texture(640, 480);
    // The receive succeeds and reports 800x600, but the texture is still 640x480, so it must stay
    // untouched.
    ASSERT_TRUE(receive(receiver, name, width, height, stale));
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    EXPECT_EQ(readTexture(stale, 640, 480), sentinelPixels(640, 480)) << "nothing copied on a size change";

    const GLuint large = texture(800, 600);
    // Before the sender publishes at 800x600, the receive still succeeds but leaves the large
    // texture as the sentinel.
    EXPECT_TRUE(receive(receiver, name, width, height, large)) << "connected, no frame at the new size yet";
    EXPECT_EQ(readTexture(large, 800, 600), sentinelPixels(800, 600));
    publishQuadrants(sender);
    ASSERT_TRUE(receive(receiver, name, width, height, large));
    EXPECT_EQ(width, 800u);
    const Pixels pixels = readTexture(large, 800, 600);
    EXPECT_EQ(pixelAt(pixels, 800, 0, 0), red);
    // Pixel (799, 599) is the last row's right end, which after inverting is the image's
    // bottom-right quadrant: white.
    EXPECT_EQ(pixelAt(pixels, 800, 799, 599), white);
}

// This runs for both a stop the sender can handle (SIGTERM) and one it cannot (SIGKILL). Each
// round uses a fresh receiver and texture.
TEST_F(SpoutReceiverTest, StoppedSenderFailsAndIsReceivedAgainAfterRestart) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        NameBuffer name("Flaky");
        SpoutReceiver receiver;
        unsigned width = 32, height = 16;
        const GLuint target = texture(32, 16);
        {
            RunningSender first({"--name", "Flaky", "--size", "32x16", "--pattern", "solid:FF0000"});
            ASSERT_TRUE(receive(receiver, name, width, height, target));
            EXPECT_EQ(pixelAt(readTexture(target, 32, 16), 32, 5, 5), red);
            first.stop(signal);
        }
        // With the sender gone the receive fails, but the texture keeps the red frame it last
        // received.
        EXPECT_FALSE(receive(receiver, name, width, height, target));
        EXPECT_EQ(pixelAt(readTexture(target, 32, 16), 32, 5, 5), red) << "the texture keeps its last frame";

        // A new sender under the same name, sending green, is picked up by the same receiver
        // object.
        RunningSender second({"--name", "Flaky", "--size", "32x16", "--pattern", "solid:00FF00"});
        ASSERT_TRUE(receive(receiver, name, width, height, target));
        EXPECT_EQ(width, 32u);
        EXPECT_EQ(pixelAt(readTexture(target, 32, 16), 32, 5, 5), green);
    }
}

// A registry removed and made again hands out its segment numbers afresh: a new sender under
// the old name is received as new, never taken for the old one's unchanged frame.
TEST_F(SpoutReceiverTest, SenderOfARegistryMadeAgainIsNotTakenForTheOldOne) {
    NameBuffer name("Cam");
    SpoutReceiver receiver;
    unsigned width = 32, height = 16;
    const GLuint target = texture(32, 16);
    {
        RunningSender first({"--name", "Cam", "--size", "32x16", "--fps", "1", "--pattern", "solid:FF0000"});
        ASSERT_TRUE(receive(receiver, name, width, height, target));
        ASSERT_EQ(pixelAt(readTexture(target, 32, 16), 32, 5, 5), red);
        first.stop(SIGTERM);   // removes its segment on the way out
    }
    // The unlink must succeed, which shows that the registry object outlived the first sender.
    // Removing it means the second sender starts a new registry.
    ASSERT_EQ(shm_unlink(texshare::registryObjectName().c_str()), 0);
    RunningSender second({"--name", "Cam", "--size", "32x16", "--fps", "1", "--pattern", "solid:0000FF"});
    // The lambda repeats the receive and the read-back each time it is called, so it holds only
    // once blue has actually been copied into the texture.
    EXPECT_TRUE(eventually([&] {
        return receive(receiver, name, width, height, target) && pixelAt(readTexture(target, 32, 16), 32, 5, 5) == blue;
    }));
}

TEST_F(SpoutReceiverTest, HostileSegmentIsRefusedWithoutReadingOutsideIt) {
    constexpr uint32_t w = 64, h = 48;
    // The full object size for a 64x48 frame: the header bytes before the pixels plus 64*48*4 =
    // 12288 bytes of pixels.
    const size_t mapped = texshare::FrameSegment::pixelOffset + size_t(w) * h * 4;
    using Field32 = std::function<void(uint8_t*)>;
    // Each helper returns a Field32 that writes a value, in the host's byte order, at a header
    // offset. both() applies three such writes in order.
    const auto set32 = [](size_t offset, uint32_t value) {
        return Field32([=](uint8_t* header) { std::memcpy(header + offset, &value, 4); });
    };
    const auto set64 = [](size_t offset, uint64_t value) {
        return Field32([=](uint8_t* header) { std::memcpy(header + offset, &value, 8); });
    };
    const auto both = [](Field32 a, Field32 b, Field32 c) {
        return Field32([=](uint8_t* header) { a(header), b(header), c(header); });
    };
    // The header offsets this test writes to: width and height are 32-bit fields, frame size and
    // sequences are 64-bit, and the two slot sequences follow each other 8 bytes apart.
    constexpr size_t magic = 0, width = 8, height = 12, format = 16, frameSize = 24, published = 32,
                     slotSequences = 40;
    struct Case {
        const char* what;
        Field32 lie;
        off_t truncateTo;  // 0 keeps the segment's size
        // The result expected from both CreateReceiver and the receive.
        bool receives;
    };
    // In "size that wraps 32 bits", 65536*65536 is 4294967296, which is 0 in 32 bits, so a frame
    // size of 0 agrees with a product computed in 32 bits. Only the last case is expected to
    // connect, and even it must copy nothing.
    const Case cases[] = {
        {"width beyond the mapping", both(set32(width, 2 * w), set32(height, h), set64(frameSize, 2ull * w * h * 4)), 0, false},
        {"height beyond the mapping", both(set32(width, w), set32(height, 3 * h), set64(frameSize, 3ull * w * h * 4)), 0, false},
        {"frame size beyond the mapping", set64(frameSize, uint64_t(mapped) * 4), 0, false},
        {"absurd size", both(set32(width, 0xFFFFFFFFu), set32(height, 0xFFFFFFFFu), set64(frameSize, 0xFFFFFFFFull * 0xFFFFFFFFull * 4)), 0, false},
        {"size that wraps 32 bits", both(set32(width, 65536), set32(height, 65536), set64(frameSize, 0)), 0, false},
        {"zero size", both(set32(width, 0), set32(height, 0), set64(frameSize, 0)), 0, false},
        {"unknown pixel format", set32(format, 7), 0, false},
        {"not a frame segment", set32(magic, 0x12345678), 0, false},
        {"segment cut short", set32(magic, 0x46545856), off_t(mapped / 2), false},
        {"segment cut inside the header", set32(magic, 0x46545856), 16, false},
        {"newest frame not whole", set64(published, 3), 0, false},
        {"frames always being written", both(set64(slotSequences, 1), set64(slotSequences + 8, 3), set64(published, 2)), 0, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own sender name, so no case meets a segment left behind by an earlier
        // one.
        const std::string senderName = "Hostile " + std::to_string(index++);
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create(senderName, w, h));
        publishQuadrants(sender);
        const int fd = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        // Only the header is mapped, read-write, and changed; the object is truncated afterwards
        // if the case asks for it.
        void* header = mmap(nullptr, texshare::FrameSegment::pixelOffset, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(header, MAP_FAILED);
        c.lie(static_cast<uint8_t*>(header));
        munmap(header, texshare::FrameSegment::pixelOffset);
        if (c.truncateTo) {
            ASSERT_EQ(ftruncate(fd, c.truncateTo), 0);
        }
        close(fd);

        NameBuffer name(senderName);
        SpoutReceiver receiver;
        // The values 5 and 6 are reset to the real size before the receive, so the receive's
        // result does not depend on what CreateReceiver reported.
        unsigned gotWidth = 5, gotHeight = 6;
        EXPECT_EQ(receiver.CreateReceiver(name.text, gotWidth, gotHeight), c.receives);
        const GLuint target = texture(w, h);
        gotWidth = w, gotHeight = h;
        EXPECT_EQ(receive(receiver, name, gotWidth, gotHeight, target), c.receives);
        // The texture must remain the sentinel in every case, including the one where the receive
        // returns true.
        EXPECT_EQ(readTexture(target, w, h), sentinelPixels(w, h)) << "nothing is copied";
        // The sender's own mapping may now lie past the end of a cut segment: drop it unused.
        sender.release();
    }
}

// The object shrinks while its pixels are being read (here by the reader itself, at the worst
// moment): the read ends as Faulted instead of a SIGBUS, and the next read finds it cut.
TEST_F(SpoutReceiverTest, SegmentCutDuringTheReadFaultsNothing) {
    // 256*256*4 bytes is 64 pages of 4096 bytes. The callback cuts the object to zero and then
    // touches one byte per page, reading pages that no longer exist.
    constexpr uint32_t w = 256, h = 256;
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create("Shrinking", w, h));
    publishQuadrants(sender);
    std::string error;
    auto segment = texshare::FrameSegment::open(sender.segmentId(), error);
    ASSERT_TRUE(segment) << error;
    const std::string object = texshare::frameSegmentObjectName(sender.segmentId());
    uint64_t sequence = 0;
    uint64_t sum = 0;
    // A failing ASSERT inside the callback returns only from the lambda. Adding each byte into sum
    // gives the reads an effect that can be seen.
    const auto result = segment->readFrame(w, h, sequence, [&](const uint8_t* pixels) {
        const int fd = shm_open(object.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 0), 0);
        close(fd);
        for (size_t i = 0; i < size_t(w) * h * 4; i += 4096) sum += pixels[i];
    });
    EXPECT_EQ(result, texshare::FrameSegment::ReadResult::Faulted);
    // A faulted read leaves the sequence at 0, and the state read that follows sees the object
    // cut.
    EXPECT_EQ(sequence, 0u);
    texshare::FrameSegment::FrameState state;
    EXPECT_FALSE(segment->readState(state));
    sender.release();
}

// A segment cut after it was mapped is judged by the size it has now, also when only the
// header, or part of the bytes before the pixels, is left: nothing of it is read.
TEST_F(SpoutReceiverTest, SegmentCutToItsHeaderAfterMappingIsRefused) {
    // Each size leaves the object no larger than the part before the pixels, as the comment above
    // says. State is read once at full size first, so the segment is already mapped when the cut
    // comes.
    for (const off_t size : {off_t(40), off_t(50), off_t(63), off_t(64)}) {
        SCOPED_TRACE(size);
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Cut to its header", 8, 8));
        publishQuadrants(sender);
        std::string error;
        auto segment = texshare::FrameSegment::open(sender.segmentId(), error);
        ASSERT_TRUE(segment) << error;
        texshare::FrameSegment::FrameState state;
        ASSERT_TRUE(segment->readState(state));
        const int fd = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        EXPECT_FALSE(segment->readState(state));
        uint64_t sequence = 0;
        bool read = false;
        // The callback must never run; the result is Invalid, not Faulted, because the cut is seen
        // before any pixel is touched.
        EXPECT_EQ(segment->readFrame(8, 8, sequence, [&](const uint8_t*) { read = true; }),
                  texshare::FrameSegment::ReadResult::Invalid);
        EXPECT_FALSE(read);
        sender.release();
    }
}

// A segment cut to its header and half a frame, then grown back: a receiver that met it cut,
// whether it opened the segment then or had it open before, maps it again at its full size.
// It never shows the frame that lost its end (zeros where the object grew back), and shows
// the next whole one.
TEST_F(SpoutReceiverTest, SegmentCutShortAndRestoredShowsTheNextWholeFrame) {
    constexpr uint32_t w = 64, h = 48;
    // The whole object size. The cut below leaves the header plus 64*48*2 = 6144 bytes, which is
    // half of the 12288 pixel bytes.
    const off_t full = off_t(texshare::FrameSegment::objectSize(w, h));
    for (const bool openedDuringTheCut : {true, false}) {
        SCOPED_TRACE(openedDuringTheCut ? "opened during the cut" : "open before the cut");
        texshare::TextureShareSender sender;
        ASSERT_TRUE(sender.create("Cut", w, h));
        publishQuadrants(sender);
        NameBuffer name("Cut");
        SpoutReceiver receiver;
        unsigned width = w, height = h;
        // In the case where the receiver was already open, it first receives a frame into a
        // texture that is then left unused. A second frame is then published that it has not yet
        // read.
        if (!openedDuringTheCut) {
            ASSERT_TRUE(receive(receiver, name, width, height, texture(w, h)));
            ASSERT_TRUE(receiver.IsFrameNew());
            publishQuadrants(sender);   // a frame not read yet when the cut comes
        }
        const int fd = shm_open(texshare::frameSegmentObjectName(sender.segmentId()).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, texshare::FrameSegment::pixelOffset + off_t(w) * h * 2), 0);
        const GLuint target = texture(w, h);
        // The result of the receive during the cut is not checked; only that no new frame was
        // taken.
        receive(receiver, name, width, height, target);
        EXPECT_FALSE(receiver.IsFrameNew());

        ASSERT_EQ(ftruncate(fd, full), 0);
        close(fd);
        // Once the object is its full size again the receiver connects, but the frame that was
        // cut, now zeros in the part that grew back, is not shown.
        EXPECT_TRUE(receive(receiver, name, width, height, target));
        EXPECT_FALSE(receiver.IsFrameNew()) << "the frame cut short is not taken";
        EXPECT_EQ(readTexture(target, w, h), sentinelPixels(w, h));

        // Every byte starts at 255, then red and blue are zeroed: opaque green in RGBA.
        const Pixels green = [&] {
            Pixels pixels(size_t(w) * h * 4, 255);
            for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 2] = 0;
            return pixels;
        }();
        ASSERT_TRUE(sender.publish(green.data()));
        EXPECT_TRUE(receive(receiver, name, width, height, target));
        EXPECT_TRUE(receiver.IsFrameNew());
        EXPECT_EQ(readTexture(target, w, h), green);
    }
}

// A sender that publishes back to back, here as fast as its 16 MB frames can be written, each
// frame a colour other than the last: every frame received is one colour edge to edge, since
// the sender writes the slot the receiver is not reading.
TEST_F(SpoutReceiverTest, SenderPublishingBackToBackIsReceivedWhole) {
    // A 2048x2048 RGBA frame is 16777216 bytes, and the sender alternates red and blue as fast as
    // it can.
    RunningSender tool(
        {"--name", "Fast", "--size", "2048x2048", "--fps", "1000", "--pattern", "alternate:FF0000:0000FF"});
    NameBuffer name("Fast");
    SpoutReceiver receiver;
    unsigned width = 0, height = 0;
    ASSERT_TRUE(receiver.CreateReceiver(name.text, width, height));
    const GLuint target = texture(width, height);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        // Each of the five rounds waits for a receive that brings a new frame, then checks it.
        ASSERT_TRUE(eventually([&] { return receive(receiver, name, width, height, target) && receiver.IsFrameNew(); }));
        const Pixels pixels = readTexture(target, width, height);
        const std::vector<int> first = pixelAt(pixels, width, 0, 0);
        EXPECT_TRUE(first == red || first == blue);
        size_t otherPixels = 0;
        // Counts pixels whose RGB differs from pixel 0's. A frame that mixed two publishes would
        // have some.
        for (size_t i = 0; i < pixels.size(); i += 4) otherPixels += std::memcmp(&pixels[i], &pixels[0], 3) != 0;
        EXPECT_EQ(otherPixels, 0u) << "pixels unlike the first";
    }
}

// Another process writes into a running sender's header a frame the object cannot hold and a
// newest sequence no sender reaches, while the sender is stopped so that the receiver surely
// meets it. Once the header is sound again, by that process or by the sender's next frame, the
// receiver shows the sender's new frames, whatever numbers it met.
TEST_F(SpoutReceiverTest, HeaderSpoiledForAMomentHoldsUpNoLaterFrame) {
    // The same header offsets as in the hostile segment test.
    constexpr size_t width = 8, height = 12, frameSize = 24, published = 32, slotSequences = 40;
    const struct {
        const char* what;
        bool slotSequencesToo;  // left spoiled
        bool putBack;           // else the sender writes the header again
    } cases[] = {
        {"size and newest sequence put back", false, true},
        {"slot sequences spoiled too", true, true},
        {"left for the sender to write again", false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string senderName = "Spoiled " + std::to_string(index++);
        // Each case runs its own sender under its own name at 60 fps.
        RunningSender tool({"--name", senderName, "--size", "64x48", "--fps", "60", "--pattern", "counter"});
        NameBuffer name(senderName);
        SpoutReceiver receiver;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(receiver.CreateReceiver(name.text, w, h));
        const GLuint target = texture(w, h);
        ASSERT_TRUE(eventually([&] { return receive(receiver, name, w, h, target) && receiver.IsFrameNew(); }));

        // The sender is stopped, and waitpid with WUNTRACED confirms it is stopped, before the
        // header is changed, so it cannot rewrite the header before the receive below.
        ASSERT_EQ(kill(tool.pid(), SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(waitpid(tool.pid(), &status, WUNTRACED), tool.pid());
        ASSERT_TRUE(WIFSTOPPED(status));
        const int fd = shm_open(texshare::frameSegmentObjectName(segmentIdOf(senderName)).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        auto* header = static_cast<uint8_t*>(
            mmap(nullptr, texshare::FrameSegment::pixelOffset, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        // The descriptor can be closed straight after mmap; the mapping stays valid until munmap.
        close(fd);
        ASSERT_NE(header, MAP_FAILED);
        uint8_t saved[texshare::FrameSegment::pixelOffset];
        std::memcpy(saved, header, sizeof saved);
        const uint32_t side = texshare::maxFrameDimension;
        // The spoiled header claims a frame of maxFrameDimension squared that the object cannot
        // hold, and a newest sequence no sender reaches.
        const uint64_t bytes = uint64_t(side) * side * 4, sequence = 0x7ffffffffffffff0;
        std::memcpy(header + width, &side, 4);
        std::memcpy(header + height, &side, 4);
        std::memcpy(header + frameSize, &bytes, 8);
        std::memcpy(header + published, &sequence, 8);
        if (c.slotSequencesToo) {
            const uint64_t spoiled[2] = {sequence + 2, ~uint64_t(1)};
            std::memcpy(header + slotSequences, spoiled, sizeof spoiled);
        }
        // The receive still succeeds and keeps the 64-pixel width, but takes no frame.
        EXPECT_TRUE(receive(receiver, name, w, h, target));
        EXPECT_FALSE(receiver.IsFrameNew()) << "the frame the header claims is not in the object";
        EXPECT_EQ(w, 64u);
        // Only the first 40 bytes, up to the slot sequences, are restored, so in the second case
        // the slot sequences stay spoiled. In the third case nothing is restored before the sender
        // resumes.
        if (c.putBack) std::memcpy(header, saved, slotSequences);
        munmap(header, texshare::FrameSegment::pixelOffset);

        // Once the sender resumes, the receiver must again pick up new frames at 64x48, whatever
        // numbers it met while the header was spoiled.
        ASSERT_EQ(kill(tool.pid(), SIGCONT), 0);
        EXPECT_TRUE(eventually([&] { return receive(receiver, name, w, h, target) && receiver.IsFrameNew(); }))
            << "the sender's new frames are shown again";
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 48u);
    }
}
