// SPDX-License-Identifier: MIT
#include "content_filter_gtk.h"

#include <cstdio>
#include <memory>

namespace platform::backend {
namespace {

// The rules' regular expressions know few operators, and a host needs none:
// anything but letters, digits and '-' is taken literally.
std::string literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // Two backslashes: one escapes the next character in the expression,
    // the other is the JSON string's own escape.
    if (!plain) out += "\\\\";
    out += c;
  }
  return out;
}

std::string rule(std::string_view url_filter, std::string_view action) {
  std::string json = R"({"trigger":{"url-filter":")";
  json += url_filter;
  json += R"(","resource-type":["document"],"load-context":["top-frame"]},"action":{"type":")";
  json += action;
  json += R"("}})";
  return json;
}

struct Compilation {
  gtk::GObjectPtr<WebKitUserContentFilterStore> store;
  FilterReady ready;
};

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(data));
  GError* raw_error = nullptr;
  FilterPtr filter(webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw_error));
  const gtk::GErrorPtr error(raw_error);
  // The window that asked may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (!filter) {
    compilation->ready(fail(std::string("the navigation filter could not be compiled: ") +
                            (error ? error->message : "unknown error")));
    return;
  }
  compilation->ready(std::move(filter));
}

}  // namespace

std::string top_level_rules(const TopLevelTargets& targets) {
  // Later rules win: block every top-level document, then let the allowed through.
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + temporary as
  // an overlapping copy (a false -Wrestrict).
  std::string json = "[";
  json += rule(".*", "block");
  for (const std::string& host : targets.https_hosts) {
    std::string pattern = "^https://";
    pattern += literal(host);
    pattern += "(:[0-9]+)?/";
    json += ',';
    json += rule(pattern, "ignore-previous-rules");
  }
  for (const std::string& scheme : targets.schemes) {
    std::string pattern = "^";
    pattern += literal(scheme);
    pattern += ':';
    json += ',';
    json += rule(pattern, "ignore-previous-rules");
  }
  json += ']';
  return json;
}

void compile_top_level_filter(const std::filesystem::path& store_folder,
                              const TopLevelTargets& targets, GCancellable* cancellable,
                              FilterReady ready) {
  const std::string json = top_level_rules(targets);
  // Named after its rules: windows with other targets keep their own.
  char identifier[32];
  std::snprintf(identifier, sizeof identifier, "top-level-%016zx", std::hash<std::string>{}(json));
  auto store = gtk::GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(store_folder.c_str()));
  const gtk::GBytesPtr source(g_bytes_new(json.data(), json.size()));
  WebKitUserContentFilterStore* raw_store = store.get();
  auto* compilation = new Compilation{std::move(store), std::move(ready)};
  webkit_user_content_filter_store_save(raw_store, identifier, source.get(), cancellable, on_saved,
                                        compilation);
}

}  // namespace platform::backend
