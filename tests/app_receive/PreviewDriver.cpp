#include "PreviewDriver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#include "TexshareTestSupport.h"

Script join(std::initializer_list<Script> parts) {
    Script whole;
    for (const Script& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

void DrivenPreview::setup() {
    VexalPreview::setup();
    // Window places of earlier runs must not move this run's windows.
    ImGui::GetIO().IniFilename = nullptr;
}

void DrivenPreview::draw() {
    ofBackground(0, 0, 0, 255);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    for (bool& down : io.MouseDown) down = false;
    io.MouseDown[0] = mouseDown;
    ImGui::NewFrame();
    drawInterface();
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

    ++frame;
    if (++framesOnStep > maxFramesPerStep) {
        ADD_FAILURE() << "step " << next << " never finished";
        next = script.size();
    } else if (next < script.size() && script[next](*this)) {
        ++next;
        framesOnStep = 0;
    }
    if (next == script.size()) ofExit(0);
}

void runPreview(Script script, const std::string& dataFolder) {
    std::string temporary;
    if (dataFolder.empty()) {
        temporary = (std::filesystem::temp_directory_path() / "vexal-receive-XXXXXX").string();
        ASSERT_NE(mkdtemp(temporary.data()), nullptr);
    }
    ofSetDataPathRoot(dataFolder.empty() ? temporary + "/" : dataFolder);
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    ofRunApp(new DrivenPreview(std::move(script)));
    if (!temporary.empty()) std::filesystem::remove_all(temporary);
}

struct SenderScopeEnvironment::Holder {
    SenderScope scope;
};

void SenderScopeEnvironment::SetUp() { holder = new Holder; }

void SenderScopeEnvironment::TearDown() {
    delete holder;
    holder = nullptr;
}

Script moveTo(Where where) {
    return {[where](DrivenPreview& app) {
        app.mouse = where();
        return true;
    }};
}

Script press() {
    return {[](DrivenPreview& app) {
        app.mouseDown = true;
        return true;
    }};
}

Script release() {
    return {[](DrivenPreview& app) {
        app.mouseDown = false;
        return true;
    }};
}

Script waitFrames(int frames) {
    auto left = std::make_shared<int>(frames);
    return {[left](DrivenPreview&) { return --*left <= 0; }};
}

Script click(Where where) { return join({moveTo(where), press(), release()}); }

namespace {

const ImGuiStyle& style() { return ImGui::GetStyle(); }
float fontSize() { return GImGui->FontSize; }
float frameHeight() { return fontSize() + 2 * style().FramePadding.y; }

bool drawnChild(const ImGuiWindow* window, const ImGuiWindow* parent) {
    return window->ParentWindow == parent && window->Active && (window->Flags & ImGuiWindowFlags_ChildWindow) &&
           !(window->Flags & ImGuiWindowFlags_Popup);
}

bool isPropertiesRegion(const ImGuiWindow* window) {
    return std::strstr(window->Name, "/##Receiver Properties_") != nullptr;
}

ImGuiWindow* childOfReceiveMenu(bool properties) {
    ImGuiWindow* menu = receiveMenu();
    if (menu == nullptr) return nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (drawnChild(window, menu) && isPropertiesRegion(window) == properties) return window;
    return nullptr;
}

// The menu bar lays its items out left to right, each its label wide, two item spacings apart.
ImVec2 menuBarItem(const char* label) {
    const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    if (bar == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
    const float offset = std::max({style().WindowPadding.x, style().ItemSpacing.x, style().DisplaySafeAreaPadding.x});
    float x = bar->Pos.x + offset + style().ItemSpacing.x * 0.5f;
    for (const char* item : {"File", "Options", "Receive", "Output", "Help"}) {
        const float width = ImGui::CalcTextSize(item).x;
        if (std::strcmp(item, label) == 0) return ImVec2(x + width / 2, bar->Pos.y + bar->Size.y / 2);
        x += width + 2 * style().ItemSpacing.x;
    }
    return ImVec2(-FLT_MAX, -FLT_MAX);
}

// Selectables stand one font height apart plus the item spacing.
ImVec2 listEntry(const ImGuiWindow* window, int index) {
    if (window == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
    const ImVec2 start = window->DC.CursorStartPos;
    return ImVec2(start.x + 20, start.y + index * (fontSize() + style().ItemSpacing.y) + fontSize() / 2);
}

}  // namespace

ImGuiWindow* receiveMenu() {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active || !(window->Flags & ImGuiWindowFlags_Popup)) continue;
        for (ImGuiWindow* child : GImGui->Windows)
            if (drawnChild(child, window) && isPropertiesRegion(child)) return window;
    }
    return nullptr;
}

ImGuiWindow* familyListBox() { return childOfReceiveMenu(false); }

ImGuiWindow* propertiesRegion() { return childOfReceiveMenu(true); }

Script openReceiveMenu() {
    auto shownFrames = std::make_shared<int>(0);
    return join({click([] { return menuBarItem("Receive"); }),
                 {[shownFrames](DrivenPreview&) {
                     // Popups are hidden for their first frames while their size is measured.
                     const ImGuiWindow* menu = receiveMenu();
                     *shownFrames = menu != nullptr && menu->HiddenFramesCannotSkipItems == 0 && !menu->Hidden
                                        ? *shownFrames + 1
                                        : 0;
                     return *shownFrames >= 2;
                 }}});
}

Where familyItem(int index) {
    return [index] { return listEntry(familyListBox(), index); };
}

Where belowFamilyItems() { return familyItem(12); }

Where invertCheckbox() {
    return [] {
        const ImGuiWindow* region = propertiesRegion();
        if (region == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        const ImVec2 start = region->DC.CursorStartPos;
        return ImVec2(start.x + frameHeight() / 2, start.y + frameHeight() / 2);
    };
}

// Below the checkbox come the text "Grid" and the two sliders, one item spacing apart. A slider
// keeps 2 pixels of padding at each end, and its whole numbers sit one grab width apart.
Where gridSlider(int line, int value) {
    return [line, value] {
        const ImGuiWindow* region = propertiesRegion();
        if (region == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        const float spacing = style().ItemSpacing.y;
        const ImVec2 start = region->DC.CursorStartPos;
        const float top = start.y + frameHeight() + spacing + fontSize() + spacing + line * (frameHeight() + spacing);
        const float sliderWidth = region->ItemWidthDefault - 4;
        const float grab = std::max(sliderWidth / 10, style().GrabMinSize);
        const float x = start.x + 2 + grab / 2 + (sliderWidth - grab) * static_cast<float>(value - 1) / 9;
        return ImVec2(x, top + frameHeight() / 2);
    };
}

// The combo follows the properties region's line after a separator and a spacing.
Where layoutCombo() {
    return [] {
        const ImGuiWindow* region = propertiesRegion();
        const ImGuiWindow* menu = receiveMenu();
        if (region == nullptr || menu == nullptr) return ImVec2(-FLT_MAX, -FLT_MAX);
        const float top = region->Pos.y + region->Size.y + 3 * style().ItemSpacing.y;
        return ImVec2(menu->DC.CursorStartPos.x + 20, top + frameHeight() / 2);
    };
}

// The combo's popup is named by its depth in the popup stack, under the menu's.
static ImGuiWindow* layoutPopup() {
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::strncmp(window->Name, "##Combo_", 8) == 0) return window;
    return nullptr;
}

Where layoutEntry(int index) {
    return [index] { return listEntry(layoutPopup(), index); };
}

Script chooseLayout(int index) {
    return join({click(layoutCombo()),
                 {[](DrivenPreview&) {
                     const ImGuiWindow* popup = layoutPopup();
                     return popup != nullptr && !popup->Hidden && popup->HiddenFramesCannotSkipItems == 0;
                 }},
                 waitFrames(1), click(layoutEntry(index)), waitFrames(2)});
}

ImGuiID hoveredItem() { return GImGui->HoveredId; }

ImGuiID itemId(const ImGuiWindow* window, const std::string& label) {
    return ImHashStr(label.c_str(), label.size(), window->ID);
}

std::vector<std::string> receiverNames(const VexalPreview& app) {
    std::vector<std::string> names;
    for (const auto& receiver : app.receiverSet.getReceivers()) names.push_back(receiver.getName());
    return names;
}

Rgb windowPixel(int x, int y) {
    Rgb pixel{};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, ofGetHeight() - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}
