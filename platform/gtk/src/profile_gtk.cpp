// SPDX-License-Identifier: MIT
#include "profile_gtk.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace platform::backend {

// Sets up the folders an engine session needs and switches on the web process sandbox.
// make_private_folder accepts an existing folder but resets its mode to owner-only.
// ensure_runtime_folder hands back a PrivateRuntimeFolder whose lifetime is that of the folder on
// disk, so the caller has to keep it for as long as the folder is in use.
Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  // Private from the start; the user's umask stays for what they save elsewhere.
  if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::error_code(errno, std::generic_category());
  }
  // A folder left by an earlier version may still be open to others.
  if (!error) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  if (error) {
    return fail("failed to create the profile folder " + folder.string() + ": " + error.message());
  }
  return {};
}

// The source is left with an empty path, so its destructor removes nothing.
PrivateRuntimeFolder::PrivateRuntimeFolder(PrivateRuntimeFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateRuntimeFolder& PrivateRuntimeFolder::operator=(PrivateRuntimeFolder&& other) noexcept {
  // After the swap the folder held here before belongs to other, whose destructor removes it.
  std::swap(path_, other.path_);
  return *this;
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

Result<std::optional<PrivateRuntimeFolder>> ensure_runtime_folder(std::string_view name_prefix) {
  const char* current = g_getenv("XDG_RUNTIME_DIR");
  // Success with no value: the session's own folder is used and never removed here.
  if (current != nullptr && *current != '\0') return std::nullopt;
  // mkdtemp: a new folder, mode 0700.
  const std::string pattern = std::string(name_prefix) + "-runtime-XXXXXX";
  GError* raw_error = nullptr;
  gchar* made = g_dir_make_tmp(pattern.c_str(), &raw_error);
  if (made == nullptr) {
    std::string message = raw_error != nullptr ? raw_error->message : std::strerror(errno);
    if (raw_error != nullptr) g_error_free(raw_error);
    return fail("failed to create a private runtime folder: " + message);
  }
  // Owned from here on, so an early exit would remove the folder again.
  PrivateRuntimeFolder folder{std::filesystem::path(made)};
  g_free(made);
  g_setenv("XDG_RUNTIME_DIR", folder.path().c_str(), TRUE);
  return std::optional<PrivateRuntimeFolder>(std::move(folder));
}

void confine_web_processes(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace platform::backend
