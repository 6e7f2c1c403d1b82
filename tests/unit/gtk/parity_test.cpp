// SPDX-License-Identifier: MIT
// The Linux shell's own stores and choices beside the engine: remembered
// permission answers and spelling languages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "permissions_gtk.h"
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

TEST(PermissionStore, KeepsAnswersAcrossLoadsInAPrivateFile) {
  TempFolder folder;
  const fs::path file = folder.path() / "permissions.json";
  {
    PermissionStore store(file);
    EXPECT_EQ(store.answer("https://a.example", "microphone"), std::nullopt);
    ASSERT_TRUE(store.remember("https://a.example", "microphone", true));
    ASSERT_TRUE(store.remember("https://a.example", "notifications", false));
    ASSERT_TRUE(store.remember("https://b.example", "notifications", true));
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.string() + ".new"));

  const PermissionStore again(file);
  EXPECT_EQ(again.answer("https://a.example", "microphone"), true);
  EXPECT_EQ(again.answer("https://a.example", "notifications"), false);
  EXPECT_EQ(again.answer("https://a.example", "camera"), std::nullopt);
  EXPECT_EQ(again.answer("https://c.example", "microphone"), std::nullopt);
  EXPECT_EQ(again.origins("notifications", true), std::vector<std::string>{"https://b.example"});
  EXPECT_EQ(again.origins("notifications", false), std::vector<std::string>{"https://a.example"});
}

TEST(PermissionStore, ReadsNothingFromADamagedFileAndReplacesIt) {
  TempFolder folder;
  const fs::path file = folder.path() / "permissions.json";
  // In order: broken JSON, an array instead of an object, a string where a boolean belongs, and a
  // boolean where an origin's answers belong.
  for (const char* text : {"{not json", "[1, 2]", R"({"https://a.example": {"camera": "yes"}})",
                           R"({"https://a.example": true})"}) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store opens the file.
    std::ofstream(file) << text;
    PermissionStore store(file);
    EXPECT_EQ(store.answer("https://a.example", "camera"), std::nullopt) << text;
    ASSERT_TRUE(store.remember("https://a.example", "camera", true));
    EXPECT_EQ(PermissionStore(file).answer("https://a.example", "camera"), true) << text;
  }
}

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
