// SPDX-License-Identifier: MIT
// The path group's guard against paths that would swap the root of a folder
// they are joined to, checked with Windows' own path syntax. Prints one line
// per failed case and exits with the number of failures.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "path_ops.h"

int main() {
  using platform::path_ops::stays_under;
  struct Case {
    std::string_view path;
    bool stays;
  };
  constexpr Case CASES[] = {
      {"\\Windows", false},    {"/Windows", false},          {"D:x", false},  {"C:x", false},
      {"C:\\Windows", false},  {"\\\\server\\share", false}, {"x:y", false},  {"x", true},
      {"sub\\file.txt", true}, {"sub/file.txt", true},       {"..\\x", true},
  };
  const std::filesystem::path base = "C:\\Users\\me\\AppData";
  int failures = 0;
  for (const Case& c : CASES) {
    const bool stays = stays_under(c.path);
    // What the guard protects: a path let through keeps the folder in front.
    const auto joined = (base / platform::path_ops::from_utf8(c.path)).wstring();
    const bool keeps_base = joined.starts_with(base.wstring() + L"\\");
    if (stays != c.stays || (stays && !keeps_base)) {
      std::printf("failed: %.*s stays_under=%d joined=%ls\n", static_cast<int>(c.path.size()),
                  c.path.data(), stays ? 1 : 0, joined.c_str());
      ++failures;
    }
  }
  std::printf("cases=%zu failures=%d\n", std::size(CASES), failures);
  return failures;
}
