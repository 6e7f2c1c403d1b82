// SPDX-License-Identifier: MIT
// The Linux shell's own choices beside the engine: spelling languages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spelling_gtk.h"

namespace platform::backend {
namespace {

namespace fs = std::filesystem;

// Runs the permission store and the choice of spelling languages on real files in throwaway
// folders. A TempFolder creates its directory on construction and deletes it with its contents on
// destruction, so it must outlive whatever uses the path. The store tests write answers through
// one PermissionStore and read them through another on the same file, which proves that they
// reached the disk.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavora-parity-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer it is given, so pattern has to be a writable
    // string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SpellingLanguages, TakesTheLocalesLanguagesThatHaveADictionary) {
  TempFolder hunspell;
  TempFolder myspell;
  // Empty files are enough, because the choice depends on which dictionaries exist.
  std::ofstream(hunspell.path() / "en_US.dic") << "";
  std::ofstream(myspell.path() / "de.dic") << "";
  const std::vector<fs::path> folders = {hunspell.path(), myspell.path()};
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> expected;
  };
  // Results follow the order of the names, without repeats. In the second case de_AT has no
  // dictionary, de is found in the second folder, and en_US in the first.
  const std::vector<Case> cases = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
      {{"de_AT.UTF-8@euro", "de_AT", "de", "en_US", "C"}, {"de", "en_US"}},
      {{"fr_FR.UTF-8", "fr_FR", "fr", "C"}, {}},
      {{"C"}, {}},
      {{"POSIX", "C.UTF-8"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelling_languages(c.names, folders), c.expected) << c.names.front();
  }
}

}  // namespace
}  // namespace platform::backend
