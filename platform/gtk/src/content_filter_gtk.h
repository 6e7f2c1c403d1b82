// SPDX-License-Identifier: MIT
// Top-level navigations refused before their request: a content-rule list of
// the engine blocks every document of the top frame but the targets the
// window's rule allows. Frames are untouched; decide-policy stays behind it,
// and where no filter can be had it refuses every such target, frames' too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "backend_gtk.h"
#include "platform/window.h"

namespace platform::backend {

// Pure: the content-rule list (JSON) that lets the top frame load only `targets`.
std::string top_level_rules(const TopLevelTargets& targets);

using FilterPtr = gtk::GlibPtr<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using FilterReady = std::move_only_function<void(Result<FilterPtr>)>;

// Compiles the rules for `targets` into the filter store in `store_folder`,
// or where that cannot be written into a folder of this run's own, and hands
// the filter, or the failure, to `ready`. Once `cancellable` is cancelled,
// `ready` is never called.
void compile_top_level_filter(const std::filesystem::path& store_folder,
                              const TopLevelTargets& targets, GCancellable* cancellable,
                              FilterReady ready);

// Whether the compilation that `cancellable` was given to has handed a filter
// to its `ready`; until then nothing refuses a top-level target before its request.
bool top_level_filter_compiled(GCancellable* cancellable);

}  // namespace platform::backend
