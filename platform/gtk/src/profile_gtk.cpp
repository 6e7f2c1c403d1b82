// SPDX-License-Identifier: MIT
#include "profile_gtk.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace platform::backend {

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

void confine_web_processes(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace platform::backend
