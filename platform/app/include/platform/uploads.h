// SPDX-License-Identifier: MIT
// What a page's file input asks of the chooser: its accept attribute as the
// chooser's filter. Pure; the backend reads the attribute and applies this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct UploadFilter {
  std::string name;                     // shown in the chooser's filter list
  std::vector<std::string> patterns;    // shell-style, case-insensitive: "*.[pP][dD][fF]"
  std::vector<std::string> mime_types;  // "image/*", "application/pdf"
  bool empty() const { return patterns.empty() && mime_types.empty(); }
};

// The filter an accept attribute ("image/*,.pdf") asks for: extensions
// become patterns, MIME types stay; anything else is left out. An empty
// filter means every file.
UploadFilter upload_filter(std::string_view accept);

// The name of the choice that shows every file.
std::string all_files_filter_name();

}  // namespace platform
