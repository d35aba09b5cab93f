// ofxImGui::Gui over Dear ImGui's own GLFW and OpenGL 2 backends.
#include "ofxImGui.h"

#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include "ofAppRunner.h"
#include "ofLog.h"

namespace ofxImGui {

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
    ImGui::SetCurrentContext(context);
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    inFrame = false;
}

}  // namespace ofxImGui
