// SPDX-License-Identifier: MIT
// Lexical path utilities of the path group, in the host system's own syntax.
// None of them touches the file system.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform::path_ops {

// Between the UTF-8 text pages use and the system's paths (which are not
// UTF-8 narrow strings on every system).
std::filesystem::path from_utf8(std::string_view text);
std::string to_utf8(const std::filesystem::path& path);

// The last component, trailing separators ignored; `extension` is cut off
// when the name ends with it and is longer than it.
std::string basename(std::string_view path, std::string_view extension = {});
// Everything before the last component; "." when there is nothing before it.
std::string dirname(std::string_view path);
// The last component's extension with its dot; "" when it has none.
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// Whether joining `path` onto a folder keeps that folder: no root name and no
// root directory. On Windows "\\x", "/x" and "C:x" are not absolute, yet
// each would replace the folder's root.
bool stays_under(std::string_view path);
// "." and ".." resolved, separators collapsed, no trailing separator except
// at the root; "." for an empty path.
std::string normalize(std::string_view path);
// The non-empty parts joined with separators, then normalized.
std::string join(std::span<const std::string> parts);
// Parts taken from the right until one is absolute, the working folder put
// in front when none is, then normalized.
std::string resolve(std::span<const std::string> parts,
                    const std::filesystem::path& working_folder);

}  // namespace platform::path_ops
