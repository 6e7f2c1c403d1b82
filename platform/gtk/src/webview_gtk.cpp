// SPDX-License-Identifier: MIT
// A window's web view: the engine's context and settings, the invoke channel,
// the app-local scheme and the first load.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/engine_settings.h"
#include "platform/invoke_key.h"

#include "backend_gtk.h"
#include "content_filter_gtk.h"
#include "downloads_gtk.h"
#include "keys_gtk.h"
#include "navigation_gtk.h"
#include "paste_gtk.h"
#include "permissions_gtk.h"
#include "print_gtk.h"
#include "profile_gtk.h"
#include "script_dialogs_gtk.h"
#include "spelling_gtk.h"
#include "uploads_gtk.h"

namespace platform::backend {

using gtk::GBytesPtr;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

namespace {

Window* window_of(WebKitWebView* web_view) {
  if (web_view == nullptr) return nullptr;
  return static_cast<Window*>(g_object_get_data(G_OBJECT(web_view), WINDOW_KEY));
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  guard_main_frame_load(*window, web_view, event);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(web_view);
  window->page_url = uri == nullptr ? "" : uri;
  window->has_document = true;
  script_dialogs_document_changed(*window);
  window->events.document_changed();
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const gchar* uri = webkit_web_view_get_uri(web_view);
  if (uri == nullptr || window->page_url.empty()) return;
  auto now = url::parse(uri);
  auto before = url::parse(window->page_url);
  if (now && before && origin_of(*now) == origin_of(*before)) window->page_url = uri;
}

// Calls a one-argument script function on `value` in the engine's context.
GObjectPtr<JSCValue> call_script(JSCValue* value, const char* function) {
  JSCContext* context = jsc_value_get_context(value);
  auto callee = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, function, -1));
  if (!callee || !jsc_value_is_function(callee.get())) return {};
  return GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(callee.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

// Any frame can post here, and only the top-level document holds the key: the
// core looks at a post's length and first characters before it is copied out
// of the engine. The sender's URL is the engine's, never the message's.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  static const std::string HEAD_OF = "(s) => s.slice(0, " + std::to_string(INVOKE_KEY_LENGTH) + ")";
  auto length = call_script(value, "(s) => s.length");
  auto head = call_script(value, HEAD_OF.c_str());
  if (!length || !jsc_value_is_number(length.get()) || !head || !jsc_value_is_string(head.get())) {
    return;
  }
  const GCharPtr head_text(jsc_value_to_string(head.get()));
  InvokePost post{head_text ? std::string(head_text.get()) : std::string(),
                  static_cast<std::size_t>(jsc_value_to_double(length.get())),
                  [value]() -> std::optional<std::string> {
                    const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
                    gsize size = 0;
                    const auto* text =
                        static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
                    if (text == nullptr) return std::string();
                    return std::string(text, size);
                  }};
  window->events.invoke_message(std::move(post), window->page_url);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  Window* window = window_of(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    const GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such web view"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  AppLocalResponse answer =
      window->events.local_request(webkit_uri_scheme_request_get_uri(request));
  const gsize size = answer.body.size();
  const GBytesPtr bytes(g_bytes_new(answer.body.data(), size));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HttpHeader& header : answer.headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
    }
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Every row of the shared table; no default, so that a new row does not
// build until this engine says what it does with it.
void apply_setting(WebKitSettings* settings, const EngineSettingRow& row,
                   WebKitAutoplayPolicy& autoplay) {
  const gboolean on = row.on ? TRUE : FALSE;
  switch (row.setting) {
    case EngineSetting::DevTools:
      webkit_settings_set_enable_developer_extras(settings, on);
      break;
    case EngineSetting::SwipeNavigation:
      webkit_settings_set_enable_back_forward_navigation_gestures(settings, on);
      break;
    case EngineSetting::Scripts:
      webkit_settings_set_enable_javascript(settings, on);
      break;
    case EngineSetting::AutoplayWithoutGesture:
      webkit_settings_set_media_playback_requires_user_gesture(settings, !on);
      autoplay = row.on ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY;
      break;
    case EngineSetting::WebMessages:
      // A script message handler, which create_window registers.
      break;
    case EngineSetting::ExternalDrop:
      // Drags from other programs never reach the engine (drops_gtk.h).
      break;
    case EngineSetting::StatusBar:               // has no status bar
    case EngineSetting::ZoomControl:             // has no zoom keys or wheel zoom of its own
    case EngineSetting::PinchZoom:               // no setting: touch pinch zooms the page
    case EngineSetting::DefaultContextMenus:     // on unless a handler refuses it
    case EngineSetting::BrowserAcceleratorKeys:  // no browser keys: the page gets every key
    case EngineSetting::GeneralAutofill:         // has no autofill of its own
    case EngineSetting::NonClientRegionSupport:  // has no app-region support
      break;
  }
}

GObjectPtr<WebKitWebView> make_web_view(GtkBackend& loop, const WindowSpec& spec) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const InitScript& script : spec.init_scripts) {
    const gtk::GlibPtr<WebKitUserScript, webkit_user_script_unref> user_script(
        webkit_user_script_new(script.source.c_str(),
                               script.frames == ScriptFrames::All
                                   ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                   : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());
  WebKitAutoplayPolicy autoplay = WEBKIT_AUTOPLAY_DENY;
  for (const EngineSettingRow& row : ENGINE_SETTINGS) apply_setting(settings.get(), row, autoplay);
  if (loop.compositing == Compositing::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", autoplay, nullptr));

  return GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", loop.web_context.get(), "user-content-manager",
      content.get(), "settings", settings.get(), "website-policies", policies.get(), nullptr)));
}

// After a change of the display's scale the engine repaints only what changes
// next, and the window stays blank until the page does; setting a different
// background and back makes it repaint the whole view at the new scale.
void repaint_at_new_scale(GtkWidget* widget, GParamSpec*, gpointer) {
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(widget);
  GdkRGBA background;
  webkit_web_view_get_background_color(web_view, &background);
  GdkRGBA other = background;
  other.blue += other.blue < 0.5 ? 1.0 / 255 : -1.0 / 255;
  webkit_web_view_set_background_color(web_view, &other);
  webkit_web_view_set_background_color(web_view, &background);
}

// Loads the start URL once the window's navigation filter is in place, so
// that no top-level load ever runs without it.
void load_when_filtered(Window& window, const std::filesystem::path& store,
                        const TopLevelTargets& targets, std::string start_url) {
  window.filter_compilation = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  compile_top_level_filter(store, targets, window.filter_compilation.get(),
                           [&window, start_url = std::move(start_url)](Result<FilterPtr> filter) {
                             WebKitWebView* web_view = window.web_view.get();
                             if (filter) {
                               webkit_user_content_manager_add_filter(
                                   webkit_web_view_get_user_content_manager(web_view),
                                   filter->get());
                             } else {
                               // decide-policy still refuses what the filter would have.
                               diagnostic("platform: " + filter.error().description);
                             }
                             webkit_web_view_load_uri(web_view, start_url.c_str());
                           });
}

}  // namespace

Result<void> ensure_web_context(GtkBackend& loop) {
  if (loop.web_context) return {};
  const std::filesystem::path profile =
      std::filesystem::path(g_get_user_data_dir()) / loop.context->config().app_identifier;
  if (auto made = make_private_folder(profile); !made) return made;
  const std::string cache = (profile / "cache").string();
  loop.filter_store = profile / "cache" / "navigation-filters";
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()),
      (profile / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto web_context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  confine_web_processes(web_context.get());
  enable_spell_checking(web_context.get());
  prepare_permissions(web_context.get(), profile);
  watch_downloads(web_context.get());
  const std::string scheme(LINUX_APP_LOCAL_ORIGIN.scheme);
  webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), on_scheme_request,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  loop.web_context = std::move(web_context);
  return {};
}

void attach_web_view(GtkBackend& loop, Window& window, const WindowSpec& spec,
                     std::string_view start_url) {
  Window* self = &window;
  self->web_view = make_web_view(loop, spec);
  WebKitWebView* web_view = self->web_view.get();
  g_object_set_data(G_OBJECT(web_view), WINDOW_KEY, self);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), self);
  g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), self);
  g_signal_connect(web_view, "authenticate", G_CALLBACK(on_authenticate), self);
  g_signal_connect(web_view, "permission-request", G_CALLBACK(on_pointer_lock_request), self);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(note_user_input), self);
  g_signal_connect(web_view, "key-press-event", G_CALLBACK(note_user_input), self);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(note_print_gesture), self);
  g_signal_connect(web_view, "key-press-event", G_CALLBACK(note_print_gesture), self);
  g_signal_connect(web_view, "print", G_CALLBACK(on_print_request), self);
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(on_script_dialog), self);
  g_signal_connect(web_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), self);
  watch_file_inputs(*self);
  watch_pastes(*self);
  watch_top_document_calls(*self);
  self->recovery = std::make_unique<WebViewRecovery>(*self, start_url);
  self->hung_page = std::make_unique<HungPageDialog>(*self);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  g_signal_connect(content,
                   (std::string("script-message-received::") + INVOKE_HANDLER_NAME).c_str(),
                   G_CALLBACK(on_script_message), self);
  webkit_user_content_manager_register_script_message_handler(content, INVOKE_HANDLER_NAME);
  // Files dropped from other programs never reach the engine, so never navigate the view.
  watch_foreign_drags(*self);
  g_signal_connect_after(web_view, "notify::scale-factor", G_CALLBACK(repaint_at_new_scale),
                         nullptr);
  watch_accelerator_keys(*self);
  enable_web_permissions(*self);
  g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), self);
  // Loading starts the web process, which then comes up while the window is built.
  if (spec.top_level_targets) {
    load_when_filtered(*self, loop.filter_store, *spec.top_level_targets, std::string(start_url));
  } else {
    webkit_web_view_load_uri(web_view, std::string(start_url).c_str());
  }
}

Result<void> Window::evaluate_script(std::string_view source) {
  webkit_web_view_evaluate_javascript(web_view.get(), source.data(),
                                      static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

}  // namespace platform::backend
