// The About box's version read from an executable built without a version table.
#include <gtest/gtest.h>

#include <string>

#include "ProductVersion.h"
#include "WinVersion.h"

// This program is built without a version table.
TEST(ProductVersionMissingTest, IsUndefinedWithTheSizeFailureLineOnEveryCall) {
    for (int call = 0; call < 2; ++call) {
        testing::internal::CaptureStdout();
        const std::string version = getProductVersion();
        const DWORD code = GetLastError();
        EXPECT_EQ("GetFileVersionInfoSize failed with error " + std::to_string(code) + "\n",
                  testing::internal::GetCapturedStdout());
        EXPECT_EQ("undefined", version);
    }
}
