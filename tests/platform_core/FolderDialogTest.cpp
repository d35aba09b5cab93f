// The GTK folder chooser behind ofSystemLoadDialog, answered with xdotool keys on a real display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "TestHelpers.h"
#include "ofSystemUtils.h"

namespace {

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Opens the folder dialog and answers it with a key, as an operator would. Without a window
// manager the dialog must be given the focus first; the key is sent again until the dialog
// has returned, in case another window took the focus in between.
ofFileDialogResult answerDialog(const std::string& key, const std::string& defaultPath) {
    const std::string title = "VexalFolderDialog-" + std::to_string(getpid());
    std::atomic<bool> closed{false};
    std::thread operatorAtKeyboard([&] {
        const std::string command = "timeout 10 xdotool search --sync --name '" + title +
                                    "' windowfocus --sync key " + key + " >/dev/null 2>&1";
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            if (std::system(command.c_str()) != 0)
                continue;
            for (int poll = 0; poll < 50 && !closed; ++poll)
                usleep(100000);
        }
    });
    ofFileDialogResult result = ofSystemLoadDialog(title, true, defaultPath);
    closed = true;
    operatorAtKeyboard.join();
    return result;
}

}  // namespace

TEST(FolderDialog, EscapeCancels) {
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display";
    TemporaryFolder folder;
    const ofFileDialogResult result = answerDialog("Escape", folder.path);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.getPath(), "");
}

TEST(FolderDialog, EnterChoosesTheShownFolder) {
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display";
    TemporaryFolder folder;
    const ofFileDialogResult result = answerDialog("Return", folder.path);
    EXPECT_TRUE(result.bSuccess);
    EXPECT_EQ(result.getPath(), folder.path);
    EXPECT_EQ((std::filesystem::path(folder.path).parent_path() / result.getName()).string(), folder.path);
}

TEST(FolderDialogNoDisplay, ReportsNoSuccess) {
    if (hasDisplay())
        GTEST_SKIP() << "runs without a display";
    EXPECT_FALSE(ofSystemLoadDialog("", true, "").bSuccess);
}
