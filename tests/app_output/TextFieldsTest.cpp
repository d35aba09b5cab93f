// The text and folder fields in real interface frames: typing, Enter, values longer than the
// edit buffer, and the right-click Copy/Paste menu over the real X clipboard. Runs alone: the
// clipboard belongs to the whole X display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "InterfaceDriver.h"
#include "TestHelpers.h"
#include "TextFields.h"
#include "ofMain.h"
#include "ofxImGui.h"
// After ofMain.h: GLEW must come before any other GL header.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>

namespace {

struct Fields {
    std::string folder;
    std::string name;
};

// A window holding a folder field and a text field bound to the test's values.
class FieldsApp : public ofBaseApp {
public:
    explicit FieldsApp(Fields& fields) : fields(fields) {}

    void setup() override {
        gui.setup();
        InterfaceDriver::setUp();
    }
    void draw() override {
        ofBackground(0, 0, 0, 255);
        driver.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 40), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(700, 200), ImGuiCond_Always);
        ImGui::Begin("Fields");
        fields.folder = folderField("FilePath", fields.folder);
        fields.name = textField("##Name", fields.name);
        ImGui::End();
        driver.endFrame();
        if (script.advance()) ofExit(0);
    }

    ofxImGui::Gui gui;
    InterfaceDriver driver;
    Script script{900};
    Fields& fields;
};

class TextFieldsTest : public ::testing::Test {
protected:
    void run(const std::function<std::vector<Step>(InterfaceDriver&)>& makeSteps) {
        ofSetupOpenGL(800, 400, OF_WINDOW);
        auto* app = new FieldsApp(fields);
        app->script.add(makeSteps(app->driver));
        ofRunApp(app);
    }

    Fields fields;
};

WindowFinder fieldsWindow() {
    return [] { return activeWindow("Fields"); };
}

std::vector<Step> rightClickFolderField(InterfaceDriver& driver) {
    return join({{hover(driver, fieldsWindow(), labelled("##FilePath"))}, clickHere(driver, true)});
}

std::vector<Step> pickFromMenu(InterfaceDriver& driver, const char* entry) {
    return click(driver, topPopup, labelled(entry));
}

// The X clipboard loses its owner, so it holds no text at all.
void emptyClipboardOfEveryFormat() {
    Display* display = glfwGetX11Display();
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    XSync(display, False);
}

std::string clipboard() {
    const char* text = glfwGetClipboardString(ofGetGLFWWindow());
    return text ? text : "<none>";
}

TEST(FolderFieldScope, IsTheLowHalfOfTheLabelsFnv1aHash) {
    struct Case {
        const char* label;
        uint32_t scope;
    };
    // Published 64-bit FNV-1a values: "" 0xcbf29ce484222325, "a" 0xaf63dc4c8601ec8c,
    // "foobar" 0x85944171f73967e8.
    for (const Case& c : {Case{"", 0x84222325u}, Case{"a", 0x8601ec8cu}, Case{"foobar", 0xf73967e8u}}) {
        EXPECT_EQ(static_cast<int32_t>(c.scope), folderFieldScope(c.label)) << '"' << c.label << '"';
    }
}

TEST_F(TextFieldsTest, TypedTextReachesTheCallerBeforeEnterAndEnterEndsTheEditing) {
    fields.name = "ab";
    bool activeAfterEnter = true;
    run([&](InterfaceDriver& driver) {
        return join({
            click(driver, fieldsWindow(), labelled("##Name")),
            {type(driver, "cd")},
            {[&] {
                EXPECT_EQ("abcd", fields.name);   // no Enter yet
                EXPECT_NE(0u, GImGui->ActiveId);
                return true;
            }},
            pressKey(driver, GLFW_KEY_ENTER),
            {act([&] { activeAfterEnter = GImGui->ActiveId != 0; })},
        });
    });
    EXPECT_EQ("abcd", fields.name);
    EXPECT_FALSE(activeAfterEnter);
}

TEST_F(TextFieldsTest, ValueLongerThanTheEditBufferComesBackWholeUntilEditedThenCutAtACharacter) {
    // "é" takes the buffer's last two bytes, so the cut falls before it.
    const std::string longValue = std::string(8190, 'a') + "\xc3\xa9" + "tail";
    fields.name = longValue;
    bool wholeWhileActive = false;
    std::string pasted(10000, 'p');
    run([&](InterfaceDriver& driver) {
        return join({
            {waitFrames(2)},
            {act([&] { EXPECT_EQ(longValue, fields.name); })},
            click(driver, fieldsWindow(), labelled("##Name")),
            {act([&] { wholeWhileActive = GImGui->ActiveId != 0 && fields.name == longValue; })},
            {type(driver, "b")},
            // A long Paste is kept whole as well.
            {act([&] { glfwSetClipboardString(ofGetGLFWWindow(), pasted.c_str()); })},
            rightClickFolderField(driver),
            pickFromMenu(driver, "Paste"),
            {waitFrames(3)},
        });
    });
    EXPECT_TRUE(wholeWhileActive);
    ASSERT_EQ(8191u, fields.name.size());
    EXPECT_EQ(1, std::count(fields.name.begin(), fields.name.end(), 'b'));
    EXPECT_EQ(8190, std::count(fields.name.begin(), fields.name.end(), 'a'));
    EXPECT_TRUE(pasted == fields.folder) << fields.folder.size() << " bytes";
}

TEST_F(TextFieldsTest, RightClickMenuCopiesAndPastesTheWholeFolder) {
    fields.folder = "/srv/shots";
    std::string popupName;
    std::vector<std::string> clipboards;
    std::vector<std::string> folders;
    const auto note = [&] {
        return act([&] {
            clipboards.push_back(clipboard());
            folders.push_back(fields.folder);
        });
    };
    run([&](InterfaceDriver& driver) {
        return join({
            rightClickFolderField(driver),
            {[&] {
                ImGuiWindow* popup = topPopup();
                if (popup == nullptr) return false;
                // The menu's identifier is the field's text inside the label's scope.
                const int32_t scope = folderFieldScope("FilePath");
                const ImGuiID id = ImHashStr("/srv/shots", 0, ImHashData(&scope, sizeof scope, activeWindow("Fields")->ID));
                char expected[32];
                std::snprintf(expected, sizeof expected, "##Popup_%08x", id);
                EXPECT_STREQ(expected, popup->Name);
                return true;
            }},
            pickFromMenu(driver, "Copy"),
            {note()},
            {act([] { glfwSetClipboardString(ofGetGLFWWindow(), "/data/other"); })},
            rightClickFolderField(driver),
            pickFromMenu(driver, "Paste"),
            {note()},
            // An empty clipboard text empties the field, and an empty field copies as empty.
            {act([] { glfwSetClipboardString(ofGetGLFWWindow(), ""); })},
            rightClickFolderField(driver),
            pickFromMenu(driver, "Paste"),
            {note()},
            rightClickFolderField(driver),
            pickFromMenu(driver, "Copy"),
            {note()},
            // A clipboard without any text leaves the field as it is.
            {act([&] { fields.folder = "/kept"; })},
            {act([] { emptyClipboardOfEveryFormat(); })},
            rightClickFolderField(driver),
            pickFromMenu(driver, "Paste"),
            {note()},
            {waitFrames(2)},
        });
    });
    EXPECT_EQ((std::vector<std::string>{"/srv/shots", "/data/other", "", "", "<none>"}), clipboards);
    EXPECT_EQ((std::vector<std::string>{"/srv/shots", "/data/other", "", "", "/kept"}), folders);
    EXPECT_EQ("/kept", fields.folder);
}

// The operator at the folder chooser, from another thread while the frame waits for it:
// xdotool finds the chooser among this process's visible windows and answers it.
class ChooserOperator {
public:
    // answers: "" cancels with Escape, a path is typed into the location entry.
    explicit ChooserOperator(std::vector<std::string> answers) : answers(std::move(answers)) {}
    ~ChooserOperator() {
        if (thread.joinable()) thread.join();
    }
    // Once the main window exists, so that it is never taken for the chooser.
    void start(unsigned long window) {
        mainWindow = window;
        thread = std::thread([this] { answerAll(); });
    }
    std::string failure;

private:
    // A visible window of this process other than the main one; 0 when none.
    unsigned long chooserWindow() const {
        std::istringstream ids(runCommand("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null"));
        unsigned long id = 0;
        while (ids >> id) {
            if (id != mainWindow) return id;
        }
        return 0;
    }
    bool waitFor(bool shown, unsigned long& id) {
        return eventually(
            [&] {
                id = chooserWindow();
                return (id != 0) == shown;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(10));   // a generous bound
    }
    void answerAll() {
        for (const std::string& answer : answers) {
            unsigned long id = 0;
            if (!waitFor(true, id)) {
                failure = "the chooser never appeared";
                return;
            }
            const std::string window = std::to_string(id);
            std::system(("xdotool windowfocus --sync " + window).c_str());
            if (answer.empty()) {
                std::system("xdotool key Escape");
            } else {
                // The chooser opens on its Recent list, where it accepts no typed folder: go
                // home first. "type" takes every later word as text, so keys go on their own.
                std::system("xdotool key alt+Home");
                std::system("xdotool key ctrl+l");
                std::system(("xdotool type --delay 20 '" + answer + "'").c_str());
                std::system("xdotool key Return");
            }
            if (!waitFor(false, id)) {
                failure = "the chooser stayed open";
                return;
            }
        }
    }

    const std::vector<std::string> answers;
    unsigned long mainWindow = 0;
    std::thread thread;
};

TEST_F(TextFieldsTest, BrowseReturnsTheChosenFolderAndACancelledChooserKeepsTheText) {
    TemporaryFolder temporary;
    const std::string chosen = temporary / "chosen";
    std::filesystem::create_directory(chosen);
    fields.folder = "/typed/before";
    std::vector<std::string> folders;
    ChooserOperator chooserOperator({"", chosen});
    const auto pressBrowse = [&](InterfaceDriver& driver) {
        return join({{hover(driver, fieldsWindow(), labelled("##FilePath")),
                      hover(driver, fieldsWindow(), labelled("Browse...##FilePath"), Sweep::Right)},
                     clickHere(driver),
                     {act([&] { folders.push_back(fields.folder); })}});
    };
    run([&](InterfaceDriver& driver) {
        chooserOperator.start(glfwGetX11Window(ofGetGLFWWindow()));
        return join({pressBrowse(driver), pressBrowse(driver)});
    });
    EXPECT_EQ("", chooserOperator.failure);
    EXPECT_EQ((std::vector<std::string>{"/typed/before", chosen}), folders);
}

}  // namespace
