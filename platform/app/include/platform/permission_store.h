// SPDX-License-Identifier: MIT
// The answers the user gave to pages' permission requests, by origin and
// capability, kept in the profile in a JSON file readable by the user only:
// {"https://host": {"microphone": true}}. The same file on every backend.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

class PermissionStore {
 public:
  // Reads what the file holds; a missing or damaged file holds nothing.
  explicit PermissionStore(std::filesystem::path file);

  std::optional<bool> answer(std::string_view origin, std::string_view capability) const;
  // Remembers the answer. The file is read again under its lock and the answer
  // merged into it, so answers other copies of the program gave meanwhile stay,
  // and this store learns them too.
  Result<void> remember(std::string_view origin, std::string_view capability, bool allowed);
  // The origins with this answer for the capability.
  std::vector<std::string> origins(std::string_view capability, bool allowed) const;

 private:
  using Answers = std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>>;

  std::filesystem::path file_;
  Answers answers_;
};

}  // namespace platform
