// SPDX-License-Identifier: MIT
// The profile folder and the engine's processes: private to the user, web
// content confined.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace platform::backend {

// Creates `folder` (and missing parents) with the folder itself open to the
// user only, so that whatever the engine writes inside stays private while
// files saved elsewhere keep the user's usual mode.
Result<void> make_private_folder(const std::filesystem::path& folder);

// A runtime folder (XDG_RUNTIME_DIR) made for a session that lacks one:
// private to the user, uniquely named under the temporary folder, removed
// with everything in it when this goes.
class PrivateRuntimeFolder {
 public:
  explicit PrivateRuntimeFolder(std::filesystem::path path) : path_(std::move(path)) {}
  PrivateRuntimeFolder(PrivateRuntimeFolder&& other) noexcept;
  PrivateRuntimeFolder& operator=(PrivateRuntimeFolder&& other) noexcept;
  ~PrivateRuntimeFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Without a runtime folder the engine's sandbox gives web processes the
// user's cache folder in its place, read-write: when XDG_RUNTIME_DIR is unset
// or empty, one is made and set. Call before anything asks GLib for the
// runtime folder (GTK does as it starts): GLib reads the variable once.
Result<std::optional<PrivateRuntimeFolder>> ensure_runtime_folder(std::string_view name_prefix);

// Runs the context's web processes in the engine's sandbox (bubblewrap). The
// web process needs nothing of the profile: storage and network live in the
// network process. Call before the context's first web view.
void confine_web_processes(WebKitWebContext* context);

}  // namespace platform::backend
