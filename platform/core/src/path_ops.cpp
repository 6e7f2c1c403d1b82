// SPDX-License-Identifier: MIT
#include "path_ops.h"

namespace platform::path_ops {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) {
  return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\');
}

// The path without trailing separators, unless it is nothing but separators.
std::string_view trim_trailing(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::string without_trailing_separator(fs::path path) {
  std::string text = path.string();
  const std::string root = path.root_path().string();
  while (text.size() > root.size() && !text.empty() && is_separator(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::string basename(std::string_view path, std::string_view extension) {
  std::string_view trimmed = trim_trailing(path);
  if (trimmed.size() == 1 && is_separator(trimmed[0])) return "";
  std::string name = fs::path(trimmed).filename().string();
  if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension)) {
    name.resize(name.size() - extension.size());
  }
  return name;
}

std::string dirname(std::string_view path) {
  fs::path trimmed(trim_trailing(path));
  if (!trimmed.has_relative_path()) return trimmed.empty() ? "." : trimmed.string();
  fs::path parent = trimmed.parent_path();
  if (parent.empty()) return ".";
  return without_trailing_separator(parent);
}

std::string extname(std::string_view path) {
  std::string_view trimmed = trim_trailing(path);
  return fs::path(trimmed).filename().extension().string();
}

bool is_absolute(std::string_view path) { return fs::path(path).is_absolute(); }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  std::string text = without_trailing_separator(fs::path(path).lexically_normal());
  return text.empty() ? "." : text;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += static_cast<char>(fs::path::preferred_separator);
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, const fs::path& working_folder) {
  fs::path resolved = working_folder;
  for (const std::string& part : parts) {
    if (!part.empty()) resolved /= part;  // an absolute part replaces what came before
  }
  return normalize(resolved.string());
}

}  // namespace platform::path_ops
