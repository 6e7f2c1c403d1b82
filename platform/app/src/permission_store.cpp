// SPDX-License-Identifier: MIT
#include "platform/permission_store.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/private_file.h"

namespace platform {
namespace {

using Answers = std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>>;

// What a file's text holds; entries that are not an origin's Boolean answers are skipped.
Answers parse_answers(const std::optional<std::string>& text) {
  Answers answers;
  if (!text) return answers;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return answers;
  for (const auto& [origin, kept] : json.items()) {
    if (!kept.is_object()) continue;
    for (const auto& [capability, allowed] : kept.items()) {
      if (allowed.is_boolean()) answers[origin][capability] = allowed.get<bool>();
    }
  }
  return answers;
}

std::string text_of(const Answers& answers) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [origin, kept] : answers) {
    for (const auto& [capability, allowed] : kept) json[origin][capability] = allowed;
  }
  return json.dump(2) + "\n";
}

}  // namespace

PermissionStore::PermissionStore(std::filesystem::path file) : file_(std::move(file)) {
  auto text = read_text_file(file_);
  if (text) answers_ = parse_answers(*text);
}

std::optional<bool> PermissionStore::answer(std::string_view origin,
                                            std::string_view capability) const {
  const auto site = answers_.find(origin);
  if (site == answers_.end()) return std::nullopt;
  const auto found = site->second.find(capability);
  if (found == site->second.end()) return std::nullopt;
  return found->second;
}

Result<void> PermissionStore::remember(std::string_view origin, std::string_view capability,
                                       bool allowed) {
  answers_[std::string(origin)][std::string(capability)] = allowed;
  Answers merged;
  auto written = update_private_file(file_, [&](const std::optional<std::string>& current) {
    merged = parse_answers(current);
    merged[std::string(origin)][std::string(capability)] = allowed;
    return text_of(merged);
  });
  // Kept in memory even when the file cannot be written, for this run.
  if (written) answers_ = std::move(merged);
  return written;
}

std::vector<std::string> PermissionStore::origins(std::string_view capability, bool allowed) const {
  std::vector<std::string> found;
  for (const auto& [origin, kept] : answers_) {
    const auto it = kept.find(capability);
    if (it != kept.end() && it->second == allowed) found.push_back(origin);
  }
  return found;
}

}  // namespace platform
