// The toolkit's native dialogs: the file and folder chooser used by the interface's folder
// field (Browse...).
#pragma once
#include <string>

struct ofFileDialogResult {
    bool bSuccess = false;
    std::string filePath;
    std::string fileName;
    std::string getPath() const { return filePath; }
    std::string getName() const { return fileName; }
};

// A native chooser (GTK 3). Blocks until the operator closes it, or until the cancel request
// (below) answers true: then it closes as if cancelled. Starting GTK leaves the C library's
// locale as it was, so numbers keep their "." whatever the user's locale.
ofFileDialogResult ofSystemLoadDialog(std::string windowTitle = "", bool folderSelection = false,
                                      std::string defaultPath = "");

// Asked before a dialog opens and a few times a second while one is open, on the main thread;
// null asks nothing. The main loop sets it while it runs, so that a signal ending the program
// does not wait behind a dialog the operator left open.
void ofSetDialogCancelRequest(bool (*requested)());
