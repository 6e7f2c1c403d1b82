// SPDX-License-Identifier: MIT
// The user's permission answers in the profile: kept across runs in a private
// file, and merged, never lost, when several copies of the program answer.
#include "platform/permission_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavora-permissions-XXXXXX").string();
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
  for (const char* text : {"{not json", "[1, 2]", R"({"https://a.example": {"camera": "yes"}})",
                           R"({"https://a.example": true})"}) {
    std::ofstream(file) << text;
    PermissionStore store(file);
    EXPECT_EQ(store.answer("https://a.example", "camera"), std::nullopt) << text;
    ASSERT_TRUE(store.remember("https://a.example", "camera", true));
    EXPECT_EQ(PermissionStore(file).answer("https://a.example", "camera"), true) << text;
  }
}

TEST(PermissionStore, AnswersOfTwoCopiesOfTheProgramAreMergedNotLost) {
  TempFolder folder;
  const fs::path file = folder.path() / "permissions.json";
  PermissionStore first(file);
  PermissionStore second(file);  // read before the first copy answered
  ASSERT_TRUE(first.remember("https://a.example", "camera", true));
  ASSERT_TRUE(second.remember("https://b.example", "geolocation", false));
  ASSERT_TRUE(second.remember("https://a.example", "microphone", true));
  EXPECT_EQ(second.answer("https://a.example", "camera"), true) << "learnt from the file";

  const PermissionStore again(file);
  EXPECT_EQ(again.answer("https://a.example", "camera"), true);
  EXPECT_EQ(again.answer("https://a.example", "microphone"), true);
  EXPECT_EQ(again.answer("https://b.example", "geolocation"), false);
}

TEST(PermissionStore, CopiesAnsweringAtTheSameTimeLoseNothing) {
  TempFolder folder;
  const fs::path file = folder.path() / "permissions.json";
  constexpr int ANSWERS = 40;
  auto answer_all = [&file](std::string site) {
    PermissionStore store(file);
    for (int i = 0; i < ANSWERS; ++i) {
      ASSERT_TRUE(store.remember(site, "capability-" + std::to_string(i), i % 2 == 0));
    }
  };
  std::thread one(answer_all, "https://one.example");
  std::thread two(answer_all, "https://two.example");
  one.join();
  two.join();
  const PermissionStore merged(file);
  for (int i = 0; i < ANSWERS; ++i) {
    const std::string capability = "capability-" + std::to_string(i);
    EXPECT_EQ(merged.answer("https://one.example", capability), i % 2 == 0) << capability;
    EXPECT_EQ(merged.answer("https://two.example", capability), i % 2 == 0) << capability;
  }
}

TEST(PermissionStore, AnAnswerThatCannotBeWrittenIsKeptForThisRunAndReported) {
  TempFolder folder;
  const fs::path file = folder.path() / "missing-folder" / "permissions.json";
  PermissionStore store(file);
  const auto written = store.remember("https://a.example", "camera", true);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().description.find("missing-folder"), std::string::npos)
      << written.error().description;
  EXPECT_EQ(store.answer("https://a.example", "camera"), true);
}

}  // namespace
}  // namespace platform
