// SPDX-License-Identifier: MIT
// The path group: lexical path utilities and the folders the program may use.
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "command_host.h"
#include "path_ops.h"

namespace platform {
namespace {

using command_groups::DEFAULT;
using command_groups::EXTRA;

namespace fs = std::filesystem;

// The declared count must equal the number of rows. A count that is too large leaves
// value-initialized rows with an empty name, which an empty `directory` argument would match, and
// one that is too small does not compile. Names are compared exactly, so "Home" is unknown.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 22> BASE_DIRECTORIES = {{
    {"audio", BaseDirectory::Audio},
    {"cache", BaseDirectory::Cache},
    {"config", BaseDirectory::Config},
    {"data", BaseDirectory::Data},
    {"local-data", BaseDirectory::LocalData},
    {"desktop", BaseDirectory::Desktop},
    {"document", BaseDirectory::Document},
    {"download", BaseDirectory::Download},
    {"font", BaseDirectory::Font},
    {"home", BaseDirectory::Home},
    {"picture", BaseDirectory::Picture},
    {"public", BaseDirectory::Public},
    {"runtime", BaseDirectory::Runtime},
    {"template", BaseDirectory::Template},
    {"video", BaseDirectory::Video},
    {"temp", BaseDirectory::Temp},
    {"resource", BaseDirectory::Resource},
    {"app-config", BaseDirectory::AppConfig},
    {"app-data", BaseDirectory::AppData},
    {"app-local-data", BaseDirectory::AppLocalData},
    {"app-cache", BaseDirectory::AppCache},
    {"app-log", BaseDirectory::AppLog},
}};

// Reads `path` and hands it to `op`. The view stays valid because the parsed string lives until
// `op` has returned its own std::string. Only one-argument operations fit: a default argument is
// not part of a function pointer's type, so path_ops::basename cannot be passed here.
CommandResult with_path(CommandCall& call, std::string (*op)(std::string_view)) {
  auto path = args::string(call.payload, "path");
  if (!path) return std::unexpected(path.error());
  return op(*path);
}

std::optional<fs::path> executable_folder(const AppState& app) {
  auto executable = app.backend->executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return executable->parent_path();
}

// The App* kinds are derived from a plain kind plus the application's identifier: with the
// identifier "demo" and a LocalData folder of "/d", AppLog is "/d/demo/logs". An empty result
// means the system has no such folder, which resolve_directory turns into an error.
std::optional<fs::path> base_directory(const AppState& app, BaseDirectory which) {
  const std::string& identifier = app.context.config().app_identifier;
  auto under = [&](BaseDirectory base) -> std::optional<fs::path> {
    auto folder = app.backend->base_directory(base);
    if (!folder) return std::nullopt;
    return *folder / identifier;
  };
  switch (which) {
    case BaseDirectory::Temp: {
      // With an error_code the lookup reports failure instead of throwing, for instance when the
      // temporary folder does not exist.
      std::error_code error;
      fs::path temp = fs::temp_directory_path(error);
      if (error) return std::nullopt;
      return temp;
    }
    case BaseDirectory::Resource:
      return executable_folder(app);
    case BaseDirectory::AppConfig:
      return under(BaseDirectory::Config);
    case BaseDirectory::AppData:
      return under(BaseDirectory::Data);
    case BaseDirectory::AppLocalData:
      return under(BaseDirectory::LocalData);
    case BaseDirectory::AppCache:
      return under(BaseDirectory::Cache);
    case BaseDirectory::AppLog: {
      auto folder = under(BaseDirectory::LocalData);
      if (!folder) return std::nullopt;
      return *folder / "logs";
    }
    // The remaining kinds go to the backend as they are. A new kind that needs the identifier must
    // get its own case, or it lands here without it.
    default:
      return app.backend->base_directory(which);
  }
}

CommandResult basename(CommandCall& call) {
  auto path = args::string(call.payload, "path");
  if (!path) return std::unexpected(path.error());
  auto extension = args::optional_string(call.payload, "ext");
  if (!extension) return std::unexpected(extension.error());
  // A missing `ext` becomes "", for which nothing is cut off. "a/b.txt" with ".txt" gives "b".
  return path_ops::basename(*path, extension->value_or(""));
}

CommandResult dirname(CommandCall& call) { return with_path(call, path_ops::dirname); }

CommandResult extname(CommandCall& call) { return with_path(call, path_ops::extname); }

CommandResult normalize(CommandCall& call) { return with_path(call, path_ops::normalize); }

CommandResult is_absolute(CommandCall& call) {
  auto path = args::string(call.payload, "path");
  if (!path) return std::unexpected(path.error());
  return path_ops::is_absolute(*path);
}

CommandResult join(CommandCall& call) {
  auto paths = args::strings(call.payload, "paths");
  if (!paths) return std::unexpected(paths.error());
  return path_ops::join(*paths);
}

// The working folder is read on each call, so a change of the process's folder takes effect at
// once. It is read before the parts are looked at, so a failure there is reported even when a part
// is absolute.
CommandResult resolve(CommandCall& call) {
  auto paths = args::strings(call.payload, "paths");
  if (!paths) return std::unexpected(paths.error());
  std::error_code error;
  fs::path working_folder = fs::current_path(error);
  if (error) return fail("the working folder is unknown: " + error.message());
  return path_ops::resolve(*paths, working_folder);
}

CommandResult resolve_directory(CommandCall& call) {
  auto name = args::string(call.payload, "directory");
  if (!name) return std::unexpected(name.error());
  auto relative = args::optional_string(call.payload, "path");
  if (!relative) return std::unexpected(relative.error());

  auto known = std::ranges::find(BASE_DIRECTORIES, *name,
                                 &std::pair<std::string_view, BaseDirectory>::first);
  if (known == BASE_DIRECTORIES.end()) return fail("unknown base directory `" + *name + "`");
  auto folder = base_directory(call.app, known->second);
  if (!folder) return fail("this system has no " + *name + " directory");
  // Without a relative part the answer is the folder itself, normalized so that it has no trailing
  // separator.
  if (!*relative || (*relative)->empty()) return path_ops::normalize(path_ops::to_utf8(*folder));

  // Must come before the join below: appending a rooted path with `/` replaces the folder instead
  // of extending it, so "/d" joined with "/x" would be "/x".
  if (!path_ops::stays_under(**relative)) return fail("`path` must be relative");
  // Normalizing first folds inner ".." parts, so that only those leading out remain, and they
  // stand at the front: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is
  // refused. This is purely lexical; symbolic links are not followed.
  std::string inside = path_ops::normalize(**relative);
  // The separator is part of the test so that a name such as "..notes" is still accepted.
  if (inside == ".." || inside.starts_with("../") || inside.starts_with("..\\")) {
    return fail("`path` must stay inside the base directory");
  }
  // The second normalization tidies the joined path: for "." the join gives "/d/.", which becomes
  // "/d".
  return path_ops::normalize(path_ops::to_utf8(*folder / path_ops::from_utf8(inside)));
}

// A helper program shipped next to the executable, with the executable's
// own extension (".exe" on Windows, none elsewhere).
CommandResult resolve_sidecar(CommandCall& call) {
  auto name = args::string(call.payload, "name");
  if (!name) return std::unexpected(name.error());
  // Both kinds of slash are refused on every system, whichever one it uses itself. stays_under
  // adds the Windows names with a drive, such as "C:x", which contain no slash.
  if (name->empty() || *name == "." || *name == ".." ||
      name->find_first_of("/\\") != std::string::npos || name->find('\0') != std::string::npos ||
      !path_ops::stays_under(*name)) {
    return fail("`name` must be a plain file name");
  }
  auto executable = call.app.backend->executable_path();
  if (!executable || !executable->has_parent_path()) {
    return fail("the executable's folder is unknown");
  }
  fs::path sidecar = executable->parent_path() / path_ops::from_utf8(*name);
  // Appends to the name without a separator and keeps any dots already in it: beside "shell.exe",
  // "tool-1.2" becomes "tool-1.2.exe". Replacing the extension would lose the ".2". Whether the
  // file exists is not checked.
  sidecar += executable->extension();
  return path_ops::to_utf8(sidecar);
}

constexpr CommandEntry COMMANDS[] = {
    {"basename", DEFAULT, basename},
    {"dirname", DEFAULT, dirname},
    {"extname", DEFAULT, extname},
    {"is_absolute", DEFAULT, is_absolute},
    {"join", DEFAULT, join},
    {"normalize", DEFAULT, normalize},
    {"resolve", DEFAULT, resolve},
    {"resolve_directory", DEFAULT, resolve_directory},
    {"resolve_sidecar", DEFAULT, resolve_sidecar},
};

}  // namespace

// A const object at namespace scope has internal linkage by default. This declaration gives the
// definition below external linkage, so that other source files can refer to it.
extern const CommandGroup PATH_GROUP;
const CommandGroup PATH_GROUP{"path", COMMANDS};

}  // namespace platform
