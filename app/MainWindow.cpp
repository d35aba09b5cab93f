// The full-window host, the main menu bar and the About box; then the receivers composed into the
// composition buffer, which is drawn to the window and handed to the recorder. Called from draw().
#include "VexalPreview.h"

#include "ProductVersion.h"
#include "imgui.h"

namespace {

// The composition sits below the main menu bar.
const float menuBarShift = 17;
const float okButtonHeight = 17;

void drawAboutBox(bool& aboutOpen) {
    if (aboutOpen) {
        ImGui::OpenPopup("About");
    }
    // The flag is the popup's open flag: the title-bar close button clears it.
    if (ImGui::BeginPopupModal("About", &aboutOpen, ImGuiWindowFlags_NoResize)) {
        ImGui::Text("Vexal Preview v:%s", getProductVersion().c_str());
        ImGui::Text("Made by the Vexal Preview developers.");
        ImGui::Text("All rights reserved.");
        ImGui::Spacing();
        const float buttonWidth = ImGui::GetWindowWidth() - 2 * ImGui::GetStyle().WindowPadding.x;
        if (ImGui::Button("Ok", ImVec2(buttonWidth, okButtonHeight))) {
            aboutOpen = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace

void VexalPreview::drawInterface() {
    // The host window covers the whole application window every frame, invisible itself.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(ofGetWidth()), static_cast<float>(ofGetHeight())),
                             ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0);
    // Windows have a border by default in this library generation; the host window shows none,
    // so no frame is drawn around the image.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(applicationTitle.c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_MenuBar |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();

    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("File", true)) {
            if (ImGui::MenuItem("Quit", "Alt+F4", false, true)) {
                ofExit(0);
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Options", true)) {
            ImGui::Checkbox("Window Size Automatic", &WindowSizeAutomatic);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Receive", true)) {
            drawReceivePanel();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Output", true)) {
            drawOutputControls();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Help", true)) {
            if (ImGui::MenuItem("About", nullptr, false, true)) {
                aboutOpen = true;
            }
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }

    drawAboutBox(aboutOpen);

    // The buffer is not cleared: where no receiver draws, earlier frames stay. Drawn again
    // with nothing new, the receivers would give the pixels the buffer holds already.
    ofSetColor(255);
    if (!compositionCurrent || receiverSet.drawingChanged()) {
        compositionBuffer.begin(true);
        ofPushMatrix();
        ofTranslate(0, menuBarShift, 0);
        // Opaque textures replace what they cover, blended or not; unblended costs less.
        const bool opaque = receiverSet.allOpaque();
        if (opaque) ofDisableAlphaBlending();
        for (const auto& receiver : receiverSet.getReceivers()) {
            receiver.draw();
            compositionDrawnInto = true;
        }
        if (opaque) ofEnableAlphaBlending();
        ofPopMatrix();
        compositionBuffer.end();
        receiverSet.rememberDrawing();
        compositionCurrent = true;
        compositionChanged = true;
    }

    if (recorder) {
        recorder->addFrame(compositionBuffer.getTexture());
        restoreRateOfFailedRecording();
    }

    ImGui::End();
}

void VexalPreview::presentFrame() {
    const bool interfaceChanged = gui.render();
    if (!interfaceChanged && !compositionChanged && ofWindowShowsLastFrame()) {
        ofKeepWindowImage();
        return;
    }
    ofBackground(0, 0, 0, 255);
    // Drawn at its own size, the buffer comes out the same sampled nearest and unblended (it
    // is opaque where receivers drew and transparent black elsewhere, over a black window),
    // and a software rasteriser spends most of an idle frame on the filtered, blended copy. A
    // draw rather than a blit: the rasteriser blits on the calling thread once the buffer's
    // drawing is done, and the frame would wait for it. A buffer nothing was drawn into is
    // all transparent and leaves the window black. Screenshots scale the same texture, so its
    // filter is put back.
    if (compositionDrawnInto) {
        ofTexture& composed = compositionBuffer.getTexture();
        ofDisableAlphaBlending();
        composed.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
        compositionBuffer.draw(0, 0);
        composed.setTextureMinMagFilter(GL_LINEAR, GL_LINEAR);
        ofEnableAlphaBlending();
    }
    compositionChanged = false;
    gui.draw();
}
