#pragma once
#include <string>

struct ofFileDialogResult {
    bool bSuccess = false;
    std::string filePath;
    std::string fileName;
    std::string getPath() const { return filePath; }
    std::string getName() const { return fileName; }
};

// A native chooser (GTK 3). Blocks until the operator closes it.
ofFileDialogResult ofSystemLoadDialog(std::string windowTitle = "", bool folderSelection = false,
                                      std::string defaultPath = "");
