// The product version that the About box shows (MainWindow.cpp).
#pragma once
#include <string>

// The ProductVersion text of this executable's version table, read afresh on every call;
// "undefined" when it cannot be read.
std::string getProductVersion();
