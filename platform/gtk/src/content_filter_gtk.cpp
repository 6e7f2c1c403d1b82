// SPDX-License-Identifier: MIT
#include "content_filter_gtk.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "profile_gtk.h"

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

constexpr const char* COMPILED_KEY = "platform-top-level-filter-compiled";

struct Compilation {
  std::string identifier;
  gtk::GBytesPtr source;
  gtk::GObjectPtr<GCancellable> cancellable;
  FilterReady ready;
  gtk::GObjectPtr<WebKitUserContentFilterStore> store;
  // Where the filter is compiled when the profile cannot hold it; removed
  // with the compilation, as the engine keeps the compiled rules in memory.
  std::optional<PrivateRuntimeFolder> run_folder;
};

void save(std::unique_ptr<Compilation> compilation, const std::filesystem::path& folder);

// A folder of this run's own (mode 0700) in the user's runtime folder, which
// the engine's processes need writable anyway and which is commonly in memory.
std::optional<PrivateRuntimeFolder> make_run_folder() {
  std::string pattern =
      (std::filesystem::path(g_get_user_runtime_dir()) / "navigation-filter-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) return std::nullopt;
  return PrivateRuntimeFolder(pattern);
}

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(data));
  GError* raw_error = nullptr;
  FilterPtr filter(webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw_error));
  const gtk::GErrorPtr error(raw_error);
  // The window that asked may be gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (!filter && !compilation->run_folder) {
    // The profile's cache cannot hold it (a file in its place, a read-only or
    // full disk). Without the filter a refused target would be requested, so
    // it is compiled again where this run can write.
    if (auto folder = make_run_folder()) {
      const std::filesystem::path path = folder->path();
      compilation->run_folder = std::move(folder);
      save(std::move(compilation), path);
      return;
    }
  }
  if (!filter) {
    compilation->ready(fail(std::string("the navigation filter could not be compiled: ") +
                            (error ? error->message : "unknown error")));
    return;
  }
  if (compilation->cancellable) {
    g_object_set_data(G_OBJECT(compilation->cancellable.get()), COMPILED_KEY, GINT_TO_POINTER(1));
  }
  compilation->ready(std::move(filter));
}

void save(std::unique_ptr<Compilation> compilation, const std::filesystem::path& folder) {
  compilation->store = gtk::GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(folder.c_str()));
  Compilation* raw = compilation.release();
  webkit_user_content_filter_store_save(raw->store.get(), raw->identifier.c_str(),
                                        raw->source.get(), raw->cancellable.get(), on_saved, raw);
}

}  // namespace

std::string top_level_rules(const TopLevelTargets& targets) {
  // Later rules win: block every top-level document, then let the allowed through.
  // Appended piece by piece: GCC 12 at -O3 misreads "literal" + temporary as
  // an overlapping copy (a false -Wrestrict).
  std::string json = "[";
  json += rule(".*", "block");
  for (const std::string& host : targets.https_hosts) {
    // User info may stand before the host; it holds no '/', '?', '#' or '@'
    // of its own, so the host after it is the URL's host.
    std::string pattern = "^https://([^/?#@]*@)?";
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
  save(std::make_unique<Compilation>(
           Compilation{identifier,
                       gtk::GBytesPtr(g_bytes_new(json.data(), json.size())),
                       gtk::GObjectPtr<GCancellable>::retain(cancellable),
                       std::move(ready),
                       {},
                       std::nullopt}),
       store_folder);
}

bool top_level_filter_compiled(GCancellable* cancellable) {
  return cancellable != nullptr &&
         g_object_get_data(G_OBJECT(cancellable), COMPILED_KEY) != nullptr;
}

}  // namespace platform::backend
