// The real program on the suite's display: the settings file written on first start and kept
// across a restart, ended by Escape and by the close box.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "DefaultSettingsFile.h"
#include "TestHelpers.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The real program on the suite's display, run from a private copy so that its data folder
// (beside the executable) is this test's own.
class EndToEndTest : public ::testing::Test {
public:
    void SetUp() override {
        std::filesystem::copy_file(VEXAL_PREVIEW_EXECUTABLE, program);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display) << "no display";
        // Other tests' windows come and go on the shared display: a window that vanishes
        // while it is being looked at must not end this process (Xlib's default handler exits).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) XCloseDisplay(display);
    }

    void start() {
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ));
    }

    // The program's mapped top-level window once it carries the application's title.
    Window waitForWindow() {
        Window found = 0;
        if (!eventually([&] { return (found = findWindow()) != 0; }, 60s, 20ms))
            ADD_FAILURE() << "the program's window never appeared";
        return found;
    }

    void pressEscape(Window window) {
        XKeyEvent key{};
        key.display = display;
        key.window = window;
        key.root = DefaultRootWindow(display);
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(display, XK_Escape);
        for (int type : {KeyPress, KeyRelease}) {
            key.type = type;
            XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent*>(&key));
        }
        XFlush(display);
    }

    // What a window manager sends when the close box is clicked.
    void clickCloseBox(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // The program's exit status; -1 when it did not end in time.
    int waitForExit() {
        int status = 0;
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s, 20ms)) return -1;
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the program, ends it by `end` once its window is up; gives its exit status.
    int runEndedBy(void (EndToEndTest::*end)(Window)) {
        start();
        const Window window = waitForWindow();
        if (window == 0) return -1;
        (this->*end)(window);
        return waitForExit();
    }

    std::string savedSettings() const { return readWholeFile(folder / "data/settings.xml"); }

    TemporaryFolder folder;
    std::filesystem::path program = folder / "vexal-preview";
    Display* display = nullptr;
    pid_t pid = 0;

private:
    Window findWindow() {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                if (windowPid(children[i], pidAtom) == pid && windowTitle(children[i]) == "Vexal Preview" &&
                    isViewable(children[i])) {
                    found = children[i];
                }
            }
            if (children != nullptr) XFree(children);
        }
        return found;
    }

    long windowPid(Window window, Atom pidAtom) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                               &data) == Success &&
            data != nullptr) {
            if (items == 1 && format == 32) value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return value;
    }
    std::string windowTitle(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }
    bool isViewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }
};

TEST_F(EndToEndTest, EscapeOnFirstStartWritesTheDefaultSettingsIntoANewDataFolder) {
    ASSERT_FALSE(std::filesystem::exists(folder / "data"));
    EXPECT_EQ(0, runEndedBy(&EndToEndTest::pressEscape));
    EXPECT_EQ(defaultSettingsFile, savedSettings());
}

TEST_F(EndToEndTest, SettingsSurviveARestartEndedByTheCloseBox) {
    const std::string saved =
        "<VexalPreview>\n"
        "    <SelectedReceiverFamily>No &amp; Such &lt;Family&gt;</SelectedReceiverFamily>\n"
        "    <YAxisInverted>0</YAxisInverted>\n"
        "    <ReceiverLayout>0</ReceiverLayout>\n"
        "    <GridRow>3</GridRow>\n"
        "    <GridColumn>4</GridColumn>\n"
        "    <WindowSizeAutomatic>0</WindowSizeAutomatic>\n"
        "    <RecordingPath>/tmp/vexal &quot;shots&quot;</RecordingPath>\n"
        "    <ScreenshotWidth>800</ScreenshotWidth>\n"
        "    <ScreenshotHeight>600</ScreenshotHeight>\n"
        "    <ScreenshotFormat>1</ScreenshotFormat>\n"
        "    <VideoRecordingWidth>1280</VideoRecordingWidth>\n"
        "    <VideoRecordingHeight>720</VideoRecordingHeight>\n"
        "    <VideoRecordingFPS>29.969999313</VideoRecordingFPS>\n"
        "    <VideoRecordingCodec>Hap - Snappy</VideoRecordingCodec>\n"
        "</VexalPreview>\n";
    // A comment and an unknown element are not carried over.
    std::string edited = saved;
    edited.insert(edited.find("    <GridRow>"), "    <Unknown>1</Unknown>\n");
    writeWholeFile(folder / "data/settings.xml", "<!-- edited by hand -->\n" + edited);

    EXPECT_EQ(0, runEndedBy(&EndToEndTest::clickCloseBox));
    EXPECT_EQ(saved, savedSettings());
}

}  // namespace
