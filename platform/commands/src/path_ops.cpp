// SPDX-License-Identifier: MIT
#include "path_ops.h"

namespace platform::path_ops {
namespace {

namespace fs = std::filesystem;

// A backslash separates only where it is the system's preferred separator; elsewhere it is an
// ordinary character, and "a\b" is one component.
bool is_separator(char c) {
  return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\');
}

// The path without trailing separators, unless it is nothing but separators.
std::string_view trim_trailing(std::string_view path) {
  // One character is always left, so "a//" becomes "a" and "///" becomes "/" rather than an empty
  // path.
  std::size_t end = path.size();
  while (end > 1 && is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

// The root's length is the lower limit: "/usr/" loses its last character, while "/" and, on
// Windows, "C:\" are kept whole.
std::string without_trailing_separator(const fs::path& path) {
  std::string text = to_utf8(path);
  const std::string root = to_utf8(path.root_path());
  while (text.size() > root.size() && !text.empty() && is_separator(text.back())) text.pop_back();
  return text;
}

}  // namespace

fs::path from_utf8(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string to_utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string basename(std::string_view path, std::string_view extension) {
  std::string_view trimmed = trim_trailing(path);
  if (trimmed.size() == 1 && is_separator(trimmed[0])) return "";
  std::string name = to_utf8(from_utf8(trimmed).filename());
  // The strict size comparison keeps a name that is nothing but the extension: ".txt" with ".txt"
  // stays ".txt". The match is case-sensitive.
  if (!extension.empty() && name.size() > extension.size() && name.ends_with(extension)) {
    name.resize(name.size() - extension.size());
  }
  return name;
}

// Without a relative part the path is empty or a bare root: "" gives "." and "/" gives "/".
// Otherwise "file" gives ".", "/a" gives "/" and "a/b/" gives "a".
std::string dirname(std::string_view path) {
  const fs::path trimmed = from_utf8(trim_trailing(path));
  if (!trimmed.has_relative_path()) return trimmed.empty() ? "." : to_utf8(trimmed);
  fs::path parent = trimmed.parent_path();
  if (parent.empty()) return ".";
  return without_trailing_separator(parent);
}

// Follows std::filesystem: "a.tar.gz" gives ".gz", and ".profile" gives "" because a leading dot
// starts no extension.
std::string extname(std::string_view path) {
  std::string_view trimmed = trim_trailing(path);
  return to_utf8(from_utf8(trimmed).filename().extension());
}

bool is_absolute(std::string_view path) { return from_utf8(path).is_absolute(); }

bool stays_under(std::string_view path) {
  const std::filesystem::path parsed = from_utf8(path);
  return !parsed.has_root_name() && !parsed.has_root_directory();
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // lexically_normal keeps a trailing separator, turning "a/b/.." into "a/", so it is removed
  // afterwards.
  std::string text = without_trailing_separator(from_utf8(path).lexically_normal());
  return text.empty() ? "." : text;
}

// Works on text, so a rooted part does not start over as it does in resolve: "a" and "/b" give
// "a/b". No parts at all give ".".
std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += static_cast<char>(fs::path::preferred_separator);
    joined += part;
  }
  return normalize(joined);
}

// Appending from the left has the same effect as searching from the right: from "/w", the parts
// "a", "/b" and "c" give "/b/c".
std::string resolve(std::span<const std::string> parts, const fs::path& working_folder) {
  fs::path resolved = working_folder;
  for (const std::string& part : parts) {
    if (!part.empty()) resolved /= from_utf8(part);  // an absolute part replaces what came before
  }
  return normalize(to_utf8(resolved));
}

}  // namespace platform::path_ops
