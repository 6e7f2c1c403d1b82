// SPDX-License-Identifier: MIT
#include "platform/runtime_folder.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Case {
  std::optional<std::filesystem::path> executable;
  std::string folder;
  std::optional<std::filesystem::path> expected;
};

TEST(RuntimeFolder, JoinsTheConfiguredFolderToTheExecutablesFolder) {
  const Case cases[] = {
      {"/opt/tavora/tavora-shell", "runtime", "/opt/tavora/runtime"},
      {"/opt/tavora/tavora-shell", "../engine/fixed", "/opt/tavora/../engine/fixed"},
      {"/tavora-shell", "runtime", "/runtime"},
      // An absolute folder stands on its own.
      {"/opt/tavora/tavora-shell", "/srv/runtime", "/srv/runtime"},
      // Without a known location or a parent folder nothing is set.
      {std::nullopt, "runtime", std::nullopt},
      {"tavora-shell", "runtime", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime_folder(FixedRuntime{c.folder}, c.executable), c.expected)
        << (c.executable ? c.executable->string() : "(unknown)") << " + " << c.folder;
  }
}

}  // namespace
}  // namespace platform
