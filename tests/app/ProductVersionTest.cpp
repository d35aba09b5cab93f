// The About box's version read from the table embedded in the test executable.
#include <gtest/gtest.h>

#include "ProductVersion.h"

// This program is built with the version table of tests/app/CMakeLists.txt.
TEST(ProductVersionTest, IsTheEmbeddedProductVersionExactlyAndSilent) {
    testing::internal::CaptureStdout();
    const std::string first = getProductVersion();
    const std::string second = getProductVersion();
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("7.0.12.345", first);
    EXPECT_EQ(first, second);
}
