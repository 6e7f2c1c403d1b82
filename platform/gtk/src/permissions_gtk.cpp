// SPDX-License-Identifier: MIT
#include "permissions_gtk.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/permission_store.h"
#include "platform/question.h"
#include "platform/url/url.h"
#include "question_gtk.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::backend {
namespace {

using gtk::GObjectPtr;

constexpr char STORE_KEY[] = "platform-permission-store";
constexpr char SLOT_KEY[] = "platform-question-slot";
constexpr char NOTIFICATIONS[] = "notifications";

// The capabilities one request asks for, in the names the store keeps.
std::vector<std::string> capabilities_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {NOTIFICATIONS};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {"geolocation"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {"clipboard"};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {"screen"};
    std::vector<std::string> devices;
    if (webkit_user_media_permission_is_for_audio_device(media)) devices.emplace_back("microphone");
    if (webkit_user_media_permission_is_for_video_device(media)) devices.emplace_back("camera");
    return devices;
  }
  return {};
}

PermissionStore* store_of(WebKitWebView* web_view) {
  return static_cast<PermissionStore*>(
      g_object_get_data(G_OBJECT(webkit_web_view_get_context(web_view)), STORE_KEY));
}

void answer(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// The page's questions in this web view, one at a time (platform/question.h).
QuestionSlot& slot_of(WebKitWebView* web_view) {
  auto* slot = static_cast<QuestionSlot*>(g_object_get_data(G_OBJECT(web_view), SLOT_KEY));
  if (slot == nullptr) {
    slot = new QuestionSlot;
    g_object_set_data_full(G_OBJECT(web_view), SLOT_KEY, slot,
                           [](gpointer data) { delete static_cast<QuestionSlot*>(data); });
  }
  return *slot;
}

void on_document_committed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) slot_of(web_view).document_changed();
}

// The request a question on screen is about.
struct PendingRequest {
  GObjectPtr<WebKitPermissionRequest> request;
  GObjectPtr<WebKitWebView> web_view;
  std::string origin;
  std::vector<std::string> capabilities;
};

void settle(const PendingRequest& pending, std::optional<Choice> given) {
  slot_of(pending.web_view.get()).answered(given, Choice::Block);
  // Closing the question refuses this once and remembers nothing.
  if (!given) return webkit_permission_request_deny(pending.request.get());
  const bool allowed = *given == Choice::Allow;
  answer(pending.request.get(), allowed);
  if (PermissionStore* store = store_of(pending.web_view.get())) {
    for (const std::string& capability : pending.capabilities) {
      if (auto kept = store->remember(pending.origin, capability, allowed); !kept) {
        g_warning("%s", kept.error().description.c_str());
      }
    }
  }
}

void ask(Window& window, PendingRequest pending) {
  const Question question = permission_question(pending.origin, pending.capabilities);
  slot_of(window.web_view.get()).opened();
  // A request whose question goes with its window is denied as it is released.
  auto shared = std::make_shared<PendingRequest>(std::move(pending));
  show_question(window.window.get(), question,
                [shared](std::optional<Choice> given) { settle(*shared, given); });
}

// Microphone and camera device lists come with a granted stream: the page
// may see them once it may use one.
gboolean decide_device_info(Window& window, WebKitPermissionRequest* request) {
  PermissionStore* store = store_of(window.web_view.get());
  auto parsed = url::parse(window.page_url);
  const std::string origin = parsed ? parsed->origin() : "null";
  const bool granted = store != nullptr && (store->answer(origin, "microphone") == true ||
                                            store->answer(origin, "camera") == true);
  answer(request, granted);
  return TRUE;
}

void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* store = static_cast<PermissionStore*>(data);
  auto security_origins = [](const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const std::string& origin : origins) {
      list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    return list;
  };
  GList* allowed = security_origins(store->origins(NOTIFICATIONS, true));
  GList* refused = security_origins(store->origins(NOTIFICATIONS, false));
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void raise_window(WebKitNotification*, gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // The user acted in the notification service, not here: GTK would take the
  // time of this program's last input, which the X server refuses as stale
  // once another program has had the focus.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
#endif
  gtk_window_present_with_time(window, time);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  g_signal_connect_object(notification, "clicked", G_CALLBACK(raise_window), window.window.get(),
                          GConnectFlags{});
  return FALSE;  // the engine's own handler hands it to the desktop's notification service
}

}  // namespace

void prepare_permissions(WebKitWebContext* context, const std::filesystem::path& profile) {
  auto* store = new PermissionStore(profile / "permissions.json");
  g_object_set_data_full(G_OBJECT(context), STORE_KEY, store,
                         [](gpointer data) { delete static_cast<PermissionStore*>(data); });
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notifications), store);
}

void enable_web_permissions(Window& window) {
  WebKitWebView* web_view = window.web_view.get();
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  g_signal_connect(web_view, "show-notification", G_CALLBACK(on_show_notification), &window);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_document_committed), nullptr);
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return decide_device_info(window, request);
  std::vector<std::string> capabilities = capabilities_of(request);
  if (capabilities.empty()) {
    // Nothing the user is asked about, and the engine would grant some kinds.
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // The engine tells no requesting frame: a frame may ask only as far as the
  // top document lets it (the allow attribute), so the top document's origin answers.
  auto parsed = url::parse(window.page_url);
  const std::string origin = parsed ? parsed->origin() : "null";
  if (!window.events.document_trusted(window.page_url)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  PermissionStore* store = store_of(web_view);
  if (store == nullptr) return FALSE;
  // Microphone and camera together are answered from memory only when both agree.
  const std::optional<bool> remembered = store->answer(origin, capabilities.front());
  bool agreed = remembered.has_value();
  for (const std::string& capability : capabilities) {
    agreed = agreed && store->answer(origin, capability) == remembered;
  }
  if (agreed) {
    answer(request, remembered.value_or(false));
    return TRUE;
  }
  if (!slot_of(web_view).may_ask()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  ask(window,
      PendingRequest{GObjectPtr<WebKitPermissionRequest>::retain(request),
                     GObjectPtr<WebKitWebView>::retain(web_view), origin, std::move(capabilities)});
  return TRUE;
}

}  // namespace platform::backend
