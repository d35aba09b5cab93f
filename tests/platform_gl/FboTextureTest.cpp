// Textures and frame buffers against a real GL context: orientation, mirroring, settings.
#include <gtest/gtest.h>
#include <array>
#include <vector>
#include "GlWindowEnvironment.h"
#include <GLFW/glfw3.h>
#include "ofMain.h"

namespace {

::testing::Environment* const glEnvironment = ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

using Rgba = std::array<uint8_t, 4>;

// A 4 x 3 image whose every pixel is distinct: red = 40 * x + 10, green = 60 * y + 20, blue 200.
constexpr int imageWidth = 4, imageHeight = 3;

Rgba expectedPixel(int x, int y) {
    return {static_cast<uint8_t>(40 * x + 10), static_cast<uint8_t>(60 * y + 20), 200, 255};
}

std::vector<uint8_t> makeImage(int channels) {
    std::vector<uint8_t> data;
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            const Rgba p = expectedPixel(x, y);
            data.insert(data.end(), p.begin(), p.begin() + channels);
        }
    }
    return data;
}

Rgba pixelAt(const ofPixels& pixels, int x, int y) {
    const uint8_t* p = pixels.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Only size and texture target are set; every other field keeps the default of ofFbo::Settings.
ofFbo::Settings fboSettings(int width, int height, GLenum target) {
    ofFbo::Settings s;
    s.width = width;
    s.height = height;
    s.textureTarget = target;
    return s;
}

// Draws the texture into a fresh fbo of its size with the given draw call and reads it back.
template <class Draw>
ofPixels renderIntoFbo(int width, int height, Draw draw) {
    // The buffer is sized by the caller, so a draw that lands outside it is clipped rather than
    // read back.
    ofFbo fbo;
    fbo.allocate(width, height, GL_RGBA);
    fbo.begin();
    // Opaque black makes every pixel the draw does not cover read back as (0, 0, 0, 255), which
    // later checks rely on.
    ofClear(0, 0, 0, 255);
    // ofSetColor modulates textures, as the blending test shows, so white keeps the texels
    // unchanged.
    ofSetColor(255);
    draw();
    fbo.end();
    ofPixels pixels;
    fbo.readToPixels(pixels);
    return pixels;
}

// Each test below runs once for a 2D texture and once for a rectangle texture, since their texture
// coordinates differ.
class TextureTargets : public ::testing::TestWithParam<GLenum> {};

// The fbo readback must give the image's top row as row 0 for both upload formats.
TEST_P(TextureTargets, DrawnTextureReadsBackTopRowFirstWithExactColours) {
    for (int channels : {3, 4}) {
        ofTexture texture;
        // The target is set before allocate so that allocate creates the texture with that target.
        texture.getTextureData().textureTarget = GetParam();
        texture.allocate(imageWidth, imageHeight, channels == 3 ? GL_RGB : GL_RGBA);
        texture.loadData(makeImage(channels).data(), imageWidth, imageHeight, channels == 3 ? GL_RGB : GL_RGBA);
        ofPixels pixels = renderIntoFbo(imageWidth, imageHeight, [&] { texture.draw(0, 0); });
        ASSERT_EQ(pixels.getWidth(), imageWidth);
        ASSERT_EQ(pixels.getHeight(), imageHeight);
        // Readback is four channels even for the RGB upload, which is why pixelAt can always read
        // four bytes here.
        ASSERT_EQ(pixels.getNumChannels(), 4);
        for (int y = 0; y < imageHeight; ++y) {
            for (int x = 0; x < imageWidth; ++x) {
                // For the RGB image, alpha comes out 255 because expectedPixel's alpha matches the
                // opaque clear and an RGB texel's alpha.
                EXPECT_EQ(pixelAt(pixels, x, y), expectedPixel(x, y)) << channels << " channels, at " << x << "," << y;
            }
        }
    }
}

// Drawing at x = 4 with width -4 spans columns 4 down to 0, so output column x shows source column
// 3 - x; column 0 gets red 130.
TEST_P(TextureTargets, NegativeWidthMirrorsLeftToRight) {
    ofTexture texture;
    texture.getTextureData().textureTarget = GetParam();
    texture.allocate(imageWidth, imageHeight, GL_RGBA);
    texture.loadData(makeImage(4).data(), imageWidth, imageHeight, GL_RGBA);
    ofPixels pixels = renderIntoFbo(imageWidth, imageHeight, [&] { texture.draw(imageWidth, 0, -imageWidth, imageHeight); });
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            EXPECT_EQ(pixelAt(pixels, x, y), expectedPixel(imageWidth - 1 - x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TextureTargets, ::testing::Values(GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB));

// loadData is called without allocate, so it has to size the texture itself for this test to work.
TEST(Fbo, FboDrawnIntoAnotherFboStaysUprightAndHonoursPositionAndColour) {
    ofTexture texture;
    texture.loadData(makeImage(4).data(), imageWidth, imageHeight, GL_RGBA);
    // The inner fbo is tried with each colour attachment target, rectangle first.
    for (GLenum target : {GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_2D}) {
        ofFbo inner;
        inner.allocate(fboSettings(imageWidth, imageHeight, target));
        inner.begin();
        texture.draw(0, 0);
        inner.end();

        // Drawn at (1, 2) inside a larger buffer, partly through a translation.
        ofPixels pixels = renderIntoFbo(8, 8, [&] {
            ofPushMatrix();
            ofTranslate(1, 0);
            inner.draw(0, 2);
            ofPopMatrix();
        });
        // Source pixel (x, y) must land at (x + 1, y + 2): one column from the translation and two
        // rows from the draw position.
        for (int y = 0; y < imageHeight; ++y) {
            for (int x = 0; x < imageWidth; ++x) {
                EXPECT_EQ(pixelAt(pixels, x + 1, y + 2), expectedPixel(x, y)) << x << "," << y;
            }
        }
        // The image covers columns 1 to 4 and rows 2 to 4, so both corners must still hold the
        // opaque black clear.
        EXPECT_EQ(pixelAt(pixels, 0, 0), (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(pixelAt(pixels, 7, 7), (Rgba{0, 0, 0, 255}));
    }
}

TEST(Fbo, SetColorModulatesAndAlphaBlendsOverWhatIsThere) {
    struct Case {
        Rgba texel, color, expected;
    };
    // Cases are texel, ofSetColor value, and expected result.
    const Case cases[] = {
        {{255, 255, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
        // Blending (source alpha, one minus source alpha) over opaque black, alpha included.
        {{255, 255, 255, 128}, {255, 255, 255, 255}, {128, 128, 128, 191}},
        {{200, 100, 50, 255}, {255, 255, 255, 0}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        for (int i = 0; i < 16; ++i) image.insert(image.end(), c.texel.begin(), c.texel.end());
        ofTexture texture;
        texture.loadData(image.data(), 4, 4, GL_RGBA);
        ofPixels pixels = renderIntoFbo(4, 4, [&] {
            ofSetColor(c.color[0], c.color[1], c.color[2], c.color[3]);
            texture.draw(0, 0);
        });
        // Colour is global state in the shared context, so it is reset for the tests that follow.
        ofSetColor(255);
        // (2, 2) is an interior pixel of the 4 x 4 buffer; the texture is uniform, so any covered
        // pixel would do.
        const Rgba got = pixelAt(pixels, 2, 2);
        // A tolerance of one absorbs rounding, for example 128 * 128 / 255 = 64.25 in the alpha of
        // the second case.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1) << "channel " << i << " of " << ::testing::PrintToString(c.texel);
        }
    }
}

// Reallocating a buffer that was filled white must not keep any of the white.
TEST(Fbo, ReallocationAtNewSizeReplacesBufferAndClearsIt) {
    ofFbo fbo;
    fbo.allocate(16, 8, GL_RGBA);
    fbo.begin();
    ofClear(255, 255, 255, 255);
    fbo.end();

    fbo.allocate(5, 7, GL_RGBA);
    ASSERT_TRUE(fbo.isAllocated());
    EXPECT_EQ(fbo.getWidth(), 5);
    EXPECT_EQ(fbo.getHeight(), 7);
    EXPECT_EQ(fbo.getTexture().getWidth(), 5);
    ofPixels pixels;
    fbo.readToPixels(pixels);
    EXPECT_EQ(pixels.getWidth(), 5);
    EXPECT_EQ(pixels.getHeight(), 7);
    // (4, 6) is the last pixel of the 5 x 7 buffer; it reads transparent black, not the earlier
    // white.
    EXPECT_EQ(pixelAt(pixels, 4, 6), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The lambda binds the texture, queries one parameter, then unbinds to 0 so no binding leaks into
// later checks.
TEST(Fbo, DefaultsAndTexture2dRepeatSettingsReachTheTexture) {
    auto textureParameter = [](const ofTexture& texture, GLenum name) {
        const ofTextureData& data = texture.getTextureData();
        GLint value = 0;
        glBindTexture(data.textureTarget, data.textureID);
        glGetTexParameteriv(data.textureTarget, name, &value);
        glBindTexture(data.textureTarget, 0);
        return value;
    };

    ofFbo byDefault;
    byDefault.allocate(8, 8);
    EXPECT_EQ(byDefault.getTexture().getTextureData().textureTarget, static_cast<GLenum>(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_EQ(textureParameter(byDefault.getTexture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(byDefault.getTexture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    ofFbo::Settings s = fboSettings(8, 4, GL_TEXTURE_2D);
    s.wrapModeHorizontal = GL_REPEAT;
    s.wrapModeVertical = GL_REPEAT;
    ofFbo fbo;
    fbo.allocate(s);
    ASSERT_TRUE(fbo.isAllocated());
    EXPECT_EQ(fbo.getTexture().getTextureData().textureTarget, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(textureParameter(fbo.getTexture(), GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(fbo.getTexture(), GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(textureParameter(fbo.getTexture(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Fbo, NestedBeginEndRestoresTargetViewportAndMatrices) {
    GLint viewportBefore[4];
    GLfloat projectionBefore[16], modelviewBefore[16];
    // Translating first makes the modelview non-identity, so the restore comparison at the end
    // actually tests something.
    ofTranslate(3, 4);
    glGetIntegerv(GL_VIEWPORT, viewportBefore);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewBefore);

    ofFbo outer, inner;
    outer.allocate(10, 10);
    inner.allocate(2, 2);
    outer.begin();
    ofClear(0, 0, 255, 255);
    inner.begin();
    ofClear(0, 255, 0, 255);
    inner.end();
    GLint bound = 0;
    // After the inner end, the binding must return to the outer buffer, not to the window's 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), outer.getId());
    // Still the outer buffer's coordinates: a 4 x 4 square at (6, 6).
    inner.draw(6, 6, 4, 4);
    outer.end();

    ofPixels pixels;
    outer.readToPixels(pixels);
    // (5, 5) lies just outside the square and keeps the outer blue clear.
    EXPECT_EQ(pixelAt(pixels, 5, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, 6, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, 9, 9), (Rgba{0, 255, 0, 255}));

    GLint viewportAfter[4];
    GLfloat projectionAfter[16], modelviewAfter[16];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewportAfter);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    EXPECT_EQ(bound, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewportAfter[i], viewportBefore[i]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(projectionAfter[i], projectionBefore[i]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(modelviewAfter[i], modelviewBefore[i]);
    // Resets the current GL matrix, which the test began by translating, so the shift does not
    // carry into later tests in this shared context.
    glLoadIdentity();
}

TEST(Fbo, BindMakesGlReadPixelsReadTheColourAttachmentTopRowFirst) {
    ofTexture texture;
    // Loaded without explicit allocation, as in the nested fbo test.
    texture.loadData(makeImage(4).data(), imageWidth, imageHeight, GL_RGBA);
    ofFbo fbo;
    fbo.allocate(imageWidth, imageHeight);
    fbo.begin();
    texture.draw(0, 0);
    fbo.end();

    // Equality with makeImage means GL row 0 of the attachment holds the image's top row.
    std::vector<uint8_t> read(imageWidth * imageHeight * 4);
    fbo.bind();
    glReadPixels(0, 0, imageWidth, imageHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    fbo.unbind();
    EXPECT_EQ(read, makeImage(4));
    // Starting from -1 means a query that writes nothing cannot pass as 0.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST(Fbo, UnusableSizesLeaveItUnallocatedAndSafeToUse) {
    // 1 << 20 is 1048576 pixels wide.
    for (int side : {0, -4, 1 << 20}) {
        ofFbo fbo;
        // Every later call must work on a failed allocation without crashing and without producing
        // pixels.
        fbo.allocate(side, 16);
        EXPECT_FALSE(fbo.isAllocated()) << side;
        EXPECT_EQ(fbo.getWidth(), 0);
        fbo.begin();
        fbo.end();
        fbo.draw(0, 0);
        ofPixels pixels;
        fbo.readToPixels(pixels);
        EXPECT_FALSE(pixels.isAllocated());
    }
    // Drains the GL error queue so errors from these failed allocations do not show up in later
    // glGetError checks.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(Texture, MoveLeavesSourceWithoutGlTexture) {
    ofTexture source;
    source.allocate(4, 2, GL_RGB);
    const GLuint id = source.getTextureData().textureID;
    ASSERT_NE(id, 0u);

    // The move takes the GL name, and the source is left with name 0 and not allocated.
    ofTexture moved(std::move(source));
    EXPECT_EQ(moved.getTextureData().textureID, id);
    EXPECT_TRUE(moved.isAllocated());
    EXPECT_EQ(moved.getWidth(), 4);
    EXPECT_EQ(moved.getTextureData().glInternalFormat, GL_RGB);
    EXPECT_FALSE(source.isAllocated());
    EXPECT_EQ(source.getTextureData().textureID, 0u);

    ofTexture assigned;
    assigned.allocate(1, 1, GL_RGBA);
    const GLuint replaced = assigned.getTextureData().textureID;
    // Move assignment deletes the texture it replaces, so glIsTexture on the old name turns false
    // while the moved name stays valid.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.getTextureData().textureID, id);
    EXPECT_FALSE(glIsTexture(replaced));
    EXPECT_TRUE(glIsTexture(id));
}

TEST(Window, TextureAndFboDrawnInWindowHaveTheirTopRowAtTheWindowTop) {
    ofTexture texture;
    texture.loadData(makeImage(4).data(), imageWidth, imageHeight, GL_RGBA);
    // The composition buffer's settings: a 2D texture with repeat wrapping.
    ofFbo::Settings s = fboSettings(imageWidth, imageHeight, GL_TEXTURE_2D);
    s.wrapModeHorizontal = s.wrapModeVertical = GL_REPEAT;
    ofFbo fbo;
    fbo.allocate(s);
    fbo.begin();
    texture.draw(0, 0);
    fbo.end();

    int width = 0, height = 0;
    // The ortho projection uses the framebuffer size, since glReadPixels works in framebuffer
    // pixels.
    glfwGetFramebufferSize(ofGetGLFWWindow(), &width, &height);
    for (const ofTexture* drawnTexture : {&texture, &fbo.getTexture()}) {
        // The true flag puts y = 0 at the top, so drawing at (0, 0) places the image's top row at
        // the window top.
        ofSetupScreenOrtho(static_cast<float>(width), static_cast<float>(height), true);
        ofBackground(0, 0, 0);
        drawnTexture->draw(0, 0);
        // The window's GL row 0 is its bottom row: read the image's rows from the top down.
        glReadBuffer(GL_BACK);
        for (int y = 0; y < imageHeight; ++y) {
            std::vector<uint8_t> row(imageWidth * 4);
            glReadPixels(0, height - 1 - y, imageWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
            for (int x = 0; x < imageWidth; ++x) {
                // Alpha is not compared; 255 stands in for whatever the back buffer holds.
                EXPECT_EQ((Rgba{row[x * 4], row[x * 4 + 1], row[x * 4 + 2], 255}), expectedPixel(x, y))
                    << (drawnTexture == &texture ? "texture" : "fbo") << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
