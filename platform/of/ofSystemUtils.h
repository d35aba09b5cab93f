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

// A native chooser (GTK 3). Blocks until the operator closes it. Starting GTK leaves the C
// library's locale as it was, so numbers keep their "." whatever the user's locale.
ofFileDialogResult ofSystemLoadDialog(std::string windowTitle = "", bool folderSelection = false,
                                      std::string defaultPath = "");
