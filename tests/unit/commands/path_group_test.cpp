// SPDX-License-Identifier: MIT
// The path group on the fake backend: folders resolved against the system's
// base directories and the executable's path, and what pages may not reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "path_ops.h"
#include "support/fake_app.h"

namespace platform {
namespace {

using testing::FakeApp;

// Checks the path commands by sending JSON payloads through the fake app and comparing the
// returned path or the exact error text. The constructor fills the fake system's directory table,
// and the tests then vary that table or the executable's path to reach the failing branches.
// GoogleTest builds a new fixture for each test, so an erased folder or a replaced executable does
// not carry over. Expected values are mostly literal strings; those that depend on the machine,
// such as the temporary and working folders, are computed when the test runs.
class PathGroup : public ::testing::Test {
 protected:
  PathGroup() {
    auto& dirs = app.backend.directories;
    // The trailing slash is deliberate: `home` is expected back as /home/u, so the answer has to
    // be normalized and not copied from the table.
    dirs[BaseDirectory::Home] = "/home/u/";
    dirs[BaseDirectory::Config] = "/home/u/.config";
    dirs[BaseDirectory::Data] = "/home/u/.local/share";
    dirs[BaseDirectory::LocalData] = "/home/u/.local/state";
    dirs[BaseDirectory::Cache] = "/home/u/.cache";
    // The application's own folders are derived, never asked of the system.
    dirs[BaseDirectory::AppData] = "/wrong";
    // An answer built from either of these two entries would start with /wrong and fail the
    // comparison; the resource folder has to come out as /opt/app, the folder of the executable.
    dirs[BaseDirectory::Resource] = "/wrong";
  }

  FakeApp app;  // identifier com.example.fake
};

TEST_F(PathGroup, ResolvesBaseDirectoriesAndPathsInsideThem) {
  // The temporary folder depends on the environment and may be given with a trailing slash, so the
  // expected value goes through the same normalization as the answer.
  const std::string temp =
      path_ops::normalize(path_ops::to_utf8(std::filesystem::temp_directory_path()));
  // An unset `path` leaves the argument out of the payload, while an empty string is sent as it
  // is. Both must give the base folder itself.
  struct Case {
    std::string_view directory;
    std::optional<std::string_view> path;
    std::string expected;
  };
  // Paths are cleaned after joining: `a/./b//c/` loses the dot, the empty segment and the last
  // slash and becomes a/b/c. `a/..` lands exactly on the base, which is still allowed.
  const Case cases[] = {
      {"home", std::nullopt, "/home/u"},
      {"home", "", "/home/u"},
      {"config", std::nullopt, "/home/u/.config"},
      {"app-config", std::nullopt, "/home/u/.config/com.example.fake"},
      {"app-data", "store", "/home/u/.local/share/com.example.fake/store"},
      {"app-data", "a/..", "/home/u/.local/share/com.example.fake"},
      {"app-local-data", std::nullopt, "/home/u/.local/state/com.example.fake"},
      {"app-cache", "a/./b//c/", "/home/u/.cache/com.example.fake/a/b/c"},
      {"app-log", std::nullopt, "/home/u/.local/state/com.example.fake/logs"},
      {"app-log", "today.log", "/home/u/.local/state/com.example.fake/logs/today.log"},
      {"resource", "icons/x.png", "/opt/app/icons/x.png"},
      {"temp", std::nullopt, temp},
  };
  for (const Case& c : cases) {
    json payload{{"directory", c.directory}};
    if (c.path) payload["path"] = *c.path;
    EXPECT_EQ(app.ok("path|resolve_directory", payload), c.expected) << payload.dump();
  }
}

TEST_F(PathGroup, ResolveDirectoryRefusesUnknownMissingAndEscapingPaths) {
  struct Case {
    json payload;
    std::string error;
  };
  // Names match exactly, so `Home` is unknown. `../u2` would give /home/u2, which still begins
  // with the text /home/u, so a bare prefix comparison would let it through. `a/../../x` enters a,
  // returns to the base and then climbs above it.
  const Case cases[] = {
      {json::object(), "missing argument `directory`"},
      {{{"directory", "Home"}}, "unknown base directory `Home`"},
      {{{"directory", "app"}}, "unknown base directory `app`"},
      {{{"directory", "video"}}, "this system has no video directory"},
      {{{"directory", "home"}, {"path", 5}}, "argument `path` must be a string"},
      {{{"directory", "home"}, {"path", "/etc/passwd"}}, "`path` must be relative"},
      {{{"directory", "home"}, {"path", ".."}}, "`path` must stay inside the base directory"},
      {{{"directory", "home"}, {"path", "../u2"}}, "`path` must stay inside the base directory"},
      {{{"directory", "app-data"}, {"path", "a/../../x"}},
       "`path` must stay inside the base directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error("path|resolve_directory", c.payload), c.error) << c.payload.dump();
  }

  // Without the system's folder there is no application folder under it.
  app.backend.directories.erase(BaseDirectory::LocalData);
  // Both names are built on the local data folder, so erasing that one entry fails both. The error
  // quotes the name the page asked for.
  for (std::string_view name : {"app-local-data", "app-log"}) {
    EXPECT_EQ(app.error("path|resolve_directory", {{"directory", name}}),
              "this system has no " + std::string(name) + " directory");
  }
  // The folder is unknown in two ways: no executable path at all, or a bare `shell` that has no
  // parent folder. Both elements spell out the optional type because a braced list must hold one
  // type for `auto` to deduce it.
  for (auto executable :
       {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>("shell")}) {
    app.backend.executable = executable;
    EXPECT_EQ(app.error("path|resolve_directory", {{"directory", "resource"}}),
              "this system has no resource directory");
  }
}

TEST_F(PathGroup, SidecarsSitNextToTheExecutableWithItsExtension) {
  EXPECT_EQ(app.ok("path|resolve_sidecar", {{"name", "helper"}}), "/opt/app/helper");
  EXPECT_EQ(app.ok("path|resolve_sidecar", {{"name", "helper.sh"}}), "/opt/app/helper.sh");
  // The extension is taken from the running executable: with shell.exe, `helper` becomes
  // helper.exe. The earlier executable path adds nothing, so `helper` stays bare there.
  app.backend.executable = "/opt/app/shell.exe";
  EXPECT_EQ(app.ok("path|resolve_sidecar", {{"name", "helper"}}), "/opt/app/helper.exe");

  const std::string plain = "`name` must be a plain file name";
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the full length of each literal. Without it `a\0b` would stop at the
  // null character and arrive as `a`, an acceptable name, and the row would test nothing. The
  // backslash is refused along with the slash.
  for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "a\\b"sv, "/helper"sv, "a\0b"sv}) {
    EXPECT_EQ(app.error("path|resolve_sidecar", {{"name", name}}), plain) << name;
  }
  EXPECT_EQ(app.error("path|resolve_sidecar", json::object()), "missing argument `name`");
  for (auto executable :
       {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>("shell")}) {
    app.backend.executable = executable;
    EXPECT_EQ(app.error("path|resolve_sidecar", {{"name", "helper"}}),
              "the executable's folder is unknown");
  }
}

TEST_F(PathGroup, LexicalCommandsCheckTheirArgumentsAndResolveFromTheWorkingFolder) {
  // The segments are applied in turn from the working folder: x, then y, then back out of y, which
  // leaves x.
  EXPECT_EQ(app.ok("path|resolve", {{"paths", json::array({"x", "y/.."})}}),
            path_ops::to_utf8(std::filesystem::current_path() / "x"));
  struct Case {
    std::string_view command;
    json payload;
    std::string error;
  };
  // A null `path` counts as present but of the wrong type, so it gets the type error and not the
  // missing one. A list with a single non-string element is refused as a whole.
  const Case cases[] = {
      {"path|basename", json::object(), "missing argument `path`"},
      {"path|basename", {{"path", "a"}, {"ext", 1}}, "argument `ext` must be a string"},
      {"path|dirname", {{"path", nullptr}}, "argument `path` must be a string"},
      {"path|extname", json::object(), "missing argument `path`"},
      {"path|normalize", {{"path", json::array({"a"})}}, "argument `path` must be a string"},
      {"path|is_absolute", json::object(), "missing argument `path`"},
      {"path|join", {{"paths", "a/b"}}, "argument `paths` must be a list of strings"},
      {"path|join",
       {{"paths", json::array({"a", 1})}},
       "argument `paths` must be a list of strings"},
      {"path|resolve", json::object(), "missing argument `paths`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.error(c.command, c.payload), c.error) << c.command << " " << c.payload.dump();
  }
}

}  // namespace
}  // namespace platform
