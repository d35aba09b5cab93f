// ofxImGui::Gui over Dear ImGui's own GLFW and OpenGL 2 backends.
#include "ofxImGui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include "ofAppRunner.h"
#include "ofLog.h"

namespace ofxImGui {

namespace {

void appendBytes(std::vector<unsigned char>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

template <class Value>
void append(std::vector<unsigned char>& out, const Value& value) {
    appendBytes(out, &value, sizeof value);
}

static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32), "vertices are compared as bytes");

// Everything the backend draws from, field by field (the structures have padding).
void flatten(const ImDrawData& data, std::vector<unsigned char>& out) {
    out.clear();
    append(out, data.DisplayPos);
    append(out, data.DisplaySize);
    append(out, data.FramebufferScale);
    append(out, data.CmdListsCount);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        append(out, list.VtxBuffer.Size);
        appendBytes(out, list.VtxBuffer.Data, size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        append(out, list.IdxBuffer.Size);
        appendBytes(out, list.IdxBuffer.Data, size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        append(out, list.CmdBuffer.Size);
        for (const ImDrawCmd& command : list.CmdBuffer) {
            append(out, command.ClipRect);
            append(out, command.TextureId);
            append(out, command.VtxOffset);
            append(out, command.IdxOffset);
            append(out, command.ElemCount);
            append(out, command.UserCallback);
            append(out, command.UserCallbackData);
        }
    }
}

}  // namespace

Gui::~Gui() {
    if (!context) {
        return;
    }
    ImGui::SetCurrentContext(context);
    // The backends hold the window and its GL objects; skip them if the window has gone.
    if (ofIsGLContextCurrent(contextId)) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    ImGui::DestroyContext(context);
}

void Gui::setup() {
    if (context) {
        return;
    }
    GLFWwindow* window = ofGetGLFWWindow();
    if (!window) {
        ofLogError("ofxImGui") << "setup needs an open window (ofSetupOpenGL)";
        return;
    }
    IMGUI_CHECKVERSION();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::StyleColorsDark();
    // Installs its callbacks in front of the toolkit's, which it calls on.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL2_Init();
    contextId = ofGetCurrentGLContextId();
}

void Gui::begin() {
    if (!context || inFrame) {
        return;
    }
    ImGui::SetCurrentContext(context);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    inFrame = true;
}

void Gui::end() {
    if (!context || !inFrame) {
        return;
    }
    render();
    draw();
}

bool Gui::render() {
    frame.clear();
    rendered = false;
    if (context) {
        ImGui::SetCurrentContext(context);
        if (context->WithinFrameScope) {
            ImGui::Render();
            flatten(*ImGui::GetDrawData(), frame);
            rendered = true;
        }
    }
    inFrame = false;
    return frame != drawn;
}

void Gui::draw() {
    if (rendered) {
        ImGui::SetCurrentContext(context);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    }
    rendered = false;
    drawn.swap(frame);   // both keep their capacity
    frame.clear();
}

}  // namespace ofxImGui
