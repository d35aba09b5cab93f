// The application object driven by the real main loop: the hooks' order, the composition
// buffer, the host window and About box, and the composition of received images.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DefaultSettingsFile.h"
#include "DrivenPreview.h"
#include "ShownWindow.h"
#include "TestHelpers.h"
#include "TextureShareSender.h"
#include "VexalPreview.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace {

// A step of the application, run after a frame's draw until it reports done.
using AppStep = std::function<bool(VexalPreview&)>;

// The real application object driven by the platform's main loop, with its own draw hook, a
// script run after each frame and a log of the hooks. The loop ends with ofExit when the
// script runs out.
class ScriptedApp : public VexalPreview {
public:
    ScriptedApp(const std::vector<AppStep>& steps, std::vector<std::string>& hooks) : hooks(hooks) {
        for (const AppStep& step : steps) script.add({[this, step] { return step(*this); }});
    }
    ~ScriptedApp() override { hooks.push_back("destroyed"); }

    void setup() override {
        VexalPreview::setup();
        hooks.push_back("setup");
    }
    void update() override {
        VexalPreview::update();
        hooks.push_back("update");
    }
    void draw() override {
        VexalPreview::draw();
        hooks.push_back("draw");
        if (script.advance()) ofExit(0);
    }
    void exit() override {
        VexalPreview::exit();
        hooks.push_back("exit");
    }

private:
    Script script{600};
    std::vector<std::string>& hooks;
};

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ofSetDataPathRoot(folder / "data/"); }

    std::vector<std::string> run(const std::vector<AppStep>& steps) {
        std::vector<std::string> hooks;
        ofSetupOpenGL(1024, 768, OF_WINDOW);
        ofRunApp(new ScriptedApp(steps, hooks));
        return hooks;
    }

    TemporaryFolder folder;
};

void expectCompositionBufferAt(VexalPreview& app, int width, int height) {
    const ofTextureData& data = app.compositionBuffer.getTexture().getTextureData();
    EXPECT_EQ(static_cast<float>(width), app.compositionBuffer.getWidth());
    EXPECT_EQ(static_cast<float>(height), app.compositionBuffer.getHeight());
    ASSERT_EQ(static_cast<GLenum>(GL_TEXTURE_2D), data.textureTarget);
    GLint wrapS = 0, wrapT = 0, internalFormat = 0;
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(GL_REPEAT, wrapS);
    EXPECT_EQ(GL_REPEAT, wrapT);
    EXPECT_TRUE(internalFormat == GL_RGBA || internalFormat == GL_RGBA8) << internalFormat;
}

void paintCompositionBuffer(VexalPreview& app, float r, float g, float b) {
    app.compositionBuffer.begin(true);
    ofClear(r, g, b, 255);
    app.compositionBuffer.end();
    app.compositionDrawnInto = true;   // as a receivers' drawing marks it
    app.compositionChanged = true;
}

Rgba compositionPixel(const VexalPreview& app, int x, int y) {
    ofPixels pixels;
    app.compositionBuffer.readToPixels(pixels);
    const uint8_t* p = pixels.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(FrameLoopTest, CompositionBufferFollowsTheWindowAndKeepsItsPixelsBetweenFrames) {
    const std::vector<std::string> hooks = run({
        [](VexalPreview& app) {
            expectCompositionBufferAt(app, 1024, 768);
            paintCompositionBuffer(app, 255, 0, 0);
            return true;
        },
        [](VexalPreview& app) {
            // Not cleared by the frame, and drawn over the whole window below the menu bar, with
            // no frame of the host window around it.
            EXPECT_EQ((Rgba{255, 0, 0, 255}), compositionPixel(app, 512, 400));
            EXPECT_EQ((Rgb{255, 0, 0}), windowPixel(512, 400));
            EXPECT_EQ((Rgb{255, 0, 0}), windowPixel(0, 767));
            EXPECT_EQ((Rgb{255, 0, 0}), windowPixel(1023, 767));
            ofSetWindowShape(800, 600);
            return true;
        },
        [](VexalPreview& app) { return app.compositionBuffer.getWidth() == 800; },
        [](VexalPreview& app) {
            expectCompositionBufferAt(app, 800, 600);
            // The new buffer starts transparent, so the black background shows.
            EXPECT_EQ((Rgb{0, 0, 0}), windowPixel(400, 300));
            paintCompositionBuffer(app, 0, 255, 0);
            app.windowResized(800, 600);   // an unchanged size reallocates all the same
            EXPECT_EQ((Rgba{0, 0, 0, 0}), compositionPixel(app, 400, 300));
            expectCompositionBufferAt(app, 800, 600);
            return true;
        },
    });

    ASSERT_GE(hooks.size(), 4u);
    EXPECT_EQ("setup", hooks.front());
    EXPECT_EQ((std::vector<std::string>{"exit", "destroyed"}), std::vector<std::string>(hooks.end() - 2, hooks.end()));
    for (size_t i = 1; i + 2 < hooks.size(); i += 2) {
        EXPECT_EQ("update", hooks[i]);
        EXPECT_EQ("draw", hooks[i + 1]);
    }
    // The exit hook wrote the settings into a data folder that did not exist before.
    EXPECT_EQ(defaultSettingsFile, readWholeFile(folder / "data/settings.xml"));
}

TEST_F(FrameLoopTest, HostWindowCoversTheApplicationWindowAndHelpAboutOpensTheModalBox) {
    const ImGuiWindow* opened = nullptr;
    run({
        [](VexalPreview& app) {
            const ImGuiWindow* host = ImGui::FindWindowByName("Vexal Preview");
            if (host == nullptr) return false;
            EXPECT_EQ(0.0f, host->Pos.x);
            EXPECT_EQ(0.0f, host->Pos.y);
            EXPECT_EQ(1024.0f, host->Size.x);
            EXPECT_EQ(768.0f, host->Size.y);
            const ImGuiWindowFlags expected = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                              ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_MenuBar |
                                              ImGuiWindowFlags_NoBringToFrontOnFocus;
            EXPECT_EQ(expected, host->Flags & expected);
            EXPECT_EQ(nullptr, ImGui::GetTopMostPopupModal());
            app.aboutOpen = true;
            return true;
        },
        [](VexalPreview& app) {
            const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
            if (modal == nullptr) return false;
            EXPECT_STREQ("About", modal->Name);
            EXPECT_TRUE(app.aboutOpen);
            return true;
        },
        [&](VexalPreview& app) {
            // Opened a frame ago: it has appeared. Help > About again, as the menu does it.
            opened = ImGui::GetTopMostPopupModal();
            EXPECT_NE(nullptr, opened);
            EXPECT_FALSE(opened->Appearing);
            app.aboutOpen = true;
            return true;
        },
        [&](VexalPreview& app) {
            // Opening it again while it is open changes nothing: the same box, once on the popup
            // stack, not opened anew, the flag still set.
            const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
            EXPECT_EQ(opened, modal);
            EXPECT_EQ(1, ImGui::GetCurrentContext()->OpenPopupStack.Size);
            if (modal != nullptr) {
                EXPECT_FALSE(modal->Appearing);
            }
            EXPECT_TRUE(app.aboutOpen);
            return true;
        },
    });
}

TEST_F(FrameLoopTest, ReceiversAreComposedSeventeenRowsDownOverTheEarlierFrames) {
    const std::string name = "AppComposition" + std::to_string(getpid());
    const uint32_t width = 64, height = 32;
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create(name, width, height)) << sender.lastError();
    std::vector<uint8_t> blue(width * height * 4);
    for (size_t i = 0; i < blue.size(); i += 4) {
        blue[i + 2] = 255;
        blue[i + 3] = 255;
    }
    ASSERT_TRUE(sender.publish(blue.data()));

    const Rgba red{255, 0, 0, 255}, shown{0, 0, 255, 255};
    run({
        [&](VexalPreview& app) {
            paintCompositionBuffer(app, 255, 0, 0);
            auto& receivers = app.receiverSet.getReceivers();
            receivers.emplace_back(name, GL_RGB, receiverFillColour);
            receivers.emplace_back(name, GL_RGB, receiverFillColour);
            // The second one reaches the bottom edge of the layout.
            receivers.back().setPosition(ofVec3f(200, 768 - height, 0));
            return true;
        },
        [&](VexalPreview& app) { return compositionPixel(app, 10, 20) == shown; },
        [&](VexalPreview& app) {
            EXPECT_EQ(red, compositionPixel(app, 10, 16));
            EXPECT_EQ(shown, compositionPixel(app, 10, 17));
            EXPECT_EQ(shown, compositionPixel(app, 63, 17 + height - 1));
            EXPECT_EQ(red, compositionPixel(app, 64, 17));
            EXPECT_EQ(red, compositionPixel(app, 10, 17 + height));
            // Its last 17 rows fall outside the buffer: 15 rows remain, up to the bottom row.
            EXPECT_EQ(red, compositionPixel(app, 210, 768 - 16));
            EXPECT_EQ(shown, compositionPixel(app, 210, 768 - 15));
            EXPECT_EQ(shown, compositionPixel(app, 210, 767));
            EXPECT_EQ(red, compositionPixel(app, 199, 767));
            return true;
        },
    });
}

// The window's image as this frame leaves it: the back buffer, top row first, as RGB.
std::vector<uint8_t> backBufferImage() {
    std::vector<uint8_t> pixels(1024 * 768 * 3), rows;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 767; y >= 0; --y) rows.insert(rows.end(), &pixels[y * 1024 * 3], &pixels[(y + 1) * 1024 * 3]);
    return rows;
}

std::vector<uint8_t> compositionImage(const VexalPreview& app) {
    ofPixels pixels;
    app.compositionBuffer.readToPixels(pixels);
    return std::vector<uint8_t>(pixels.getData(), pixels.getData() + 1024 * 768 * 4);
}

Rgba texturePixel(const ofTexture& texture) {
    std::vector<uint8_t> pixels(static_cast<size_t>(texture.getWidth() * texture.getHeight()) * 4);
    glBindTexture(GL_TEXTURE_2D, texture.getTextureData().textureID);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return {pixels[0], pixels[1], pixels[2], pixels[3]};
}

TEST_F(FrameLoopTest, FramesWithNothingNewKeepTheImageAndANewFrameShowsWhenReceived) {
    const std::string name = "AppStill" + std::to_string(getpid());
    const uint32_t width = 64, height = 32;
    texshare::TextureShareSender sender;
    ASSERT_TRUE(sender.create(name, width, height)) << sender.lastError();
    auto publish = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels;
        for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        ASSERT_TRUE(sender.publish(pixels.data()));
    };
    publish(0, 0, 255);

    std::vector<uint8_t> window, composition;
    int frames = 0, kept = 0;
    run({
        [&](VexalPreview& app) {
            app.receiverSet.getReceivers().emplace_back(name, GL_RGB, receiverFillColour);
            return true;
        },
        [&](VexalPreview& app) {
            if (compositionPixel(app, 10, 20) != Rgba{0, 0, 255, 255}) return false;
            EXPECT_FALSE(ofIsWindowImageKept());
            window = backBufferImage();
            composition = compositionImage(app);
            // Below the menu bar the window is the composition, transparent parts black.
            size_t differing = 0;
            for (size_t pixel = 20 * 1024; pixel < 1024 * 768; ++pixel)
                for (size_t c = 0; c < 3; ++c)
                    differing += window[pixel * 3 + c] != composition[pixel * 4 + c] * (composition[pixel * 4 + 3] / 255);
            EXPECT_EQ(0u, differing);
            return true;
        },
        // Nothing new after the frame that composed the sender's image: each frame draws the
        // same image again or keeps the one shown, and the composition buffer, which
        // screenshots and the recorder take, stays as it is.
        [&](VexalPreview& app) {
            const bool keeps = ofIsWindowImageKept();
            kept += keeps;
            EXPECT_EQ(window, keeps ? shownWindowImage(0, 0, 1024, 768) : backBufferImage()) << "frame " << frames;
            EXPECT_EQ(composition, compositionImage(app)) << "frame " << frames;
            return ++frames == 30;
        },
        [&](VexalPreview&) {
            EXPECT_GT(kept, 0);
            publish(255, 0, 0);
            return true;
        },
        [&](VexalPreview& app) {
            // Shown in the frame that received it.
            const auto& receiver = app.receiverSet.getReceivers().front();
            if (texturePixel(receiver.getTexture()) != Rgba{255, 0, 0, 255}) return false;
            EXPECT_FALSE(ofIsWindowImageKept());
            EXPECT_EQ((Rgba{255, 0, 0, 255}), compositionPixel(app, 10, 20));
            EXPECT_EQ((Rgb{255, 0, 0}), windowPixel(10, 20));
            return true;
        },
    });
}

}  // namespace
