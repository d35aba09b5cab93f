// ofxImGui::Gui over Dear ImGui's own GLFW and OpenGL 2 backends.
#include "ofxImGui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include "ofAppRunner.h"
#include "ofGraphics.h"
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

// Draws a command with texturing off, under its clip rectangle as the backend sets it.
void drawUntextured(const ImDrawList* list, const ImDrawCmd* command) {
    const ImDrawData& data = *ImGui::GetDrawData();
    const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
    const float left = (command->ClipRect.x - offset.x) * scale.x, top = (command->ClipRect.y - offset.y) * scale.y;
    const float right = (command->ClipRect.z - offset.x) * scale.x, bottom = (command->ClipRect.w - offset.y) * scale.y;
    if (right <= left || bottom <= top) return;
    const float framebufferHeight = data.DisplaySize.y * scale.y;
    glScissor(static_cast<int>(left), static_cast<int>(framebufferHeight - bottom), static_cast<int>(right - left),
              static_cast<int>(bottom - top));
    glDisable(GL_TEXTURE_2D);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(command->ElemCount),
                   sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, list->IdxBuffer.Data + command->IdxOffset);
    glEnable(GL_TEXTURE_2D);
}

// A command all of whose vertices sample the font atlas's white texel draws plain colours:
// untextured it gives the same pixels, and a software rasteriser fills it at about half the
// cost. The dimming that a modal popup lays over the whole window is such a command.
void drawPlainColoursUntextured(ImDrawData& data) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        for (ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback != nullptr || command.TextureId != atlas.TexID) continue;
            bool plain = command.ElemCount > 0;
            for (unsigned int i = 0; plain && i < command.ElemCount; ++i) {
                const ImVec2 uv = list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + i]].uv;
                plain = uv.x == atlas.TexUvWhitePixel.x && uv.y == atlas.TexUvWhitePixel.y;
            }
            if (plain) command.UserCallback = drawUntextured;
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
        ImDrawData* data = ImGui::GetDrawData();
        drawPlainColoursUntextured(*data);
        ImGui_ImplOpenGL2_RenderDrawData(data);
    }
    rendered = false;
    drawn.swap(frame);   // both keep their capacity
    frame.clear();
}

}  // namespace ofxImGui
