// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/native_backend.h"

namespace platform {
namespace {

// Checks the backend's executable path by file name alone, so renaming the test binary breaks it.
TEST(ExecutablePath, NamesThisTestProgram) {
  auto path = make_native_backend()->executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->filename(), "platform_gtk_tests");
}

}  // namespace
}  // namespace platform
