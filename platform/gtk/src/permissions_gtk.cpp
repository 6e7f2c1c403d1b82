// SPDX-License-Identifier: MIT
#include "permissions_gtk.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/page_requests.h"
#include "platform/permission_store.h"
#include "platform/question.h"
#include "platform/url/url.h"
#include "platform/web_policy.h"
#include "platform/words.h"
#include "question_gtk.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::backend {
namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GlibPtr;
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
    // Screen sharing is a capability of its own and returns before the device checks.
    if (webkit_user_media_permission_is_for_display_device(media)) return {"screen"};
    std::vector<std::string> devices;
    if (webkit_user_media_permission_is_for_audio_device(media)) devices.emplace_back("microphone");
    if (webkit_user_media_permission_is_for_video_device(media)) devices.emplace_back("camera");
    // Holds microphone before camera when both are wanted, and is empty when neither is, which the
    // caller refuses.
    return devices;
  }
  return {};
}

// The pointer is borrowed: the context owns the store, and all its views share it. Null until
// prepare_permissions has run for that context.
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
  // Both references are held because the signal handler has long returned when the user answers.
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
  // Comparing the optional with true makes "never asked" count as a refusal, like a stored false.
  // One granted device is enough, and no dialog is opened here.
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
  // Origins without a remembered answer are in neither list. An empty list is a null GList, which
  // g_list_free_full accepts.
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

constexpr char NOTIFIER_KEY[] = "platform-desktop-notifications";
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char SERVICE_PATH[] = "/org/freedesktop/Notifications";
// How long a notification may wait for the service to say what it shows (asked until it answers).
constexpr int CAPABILITIES_TIMEOUT_MS = 500;
// Notifications on the desktop that a click or a close may still reach.
constexpr std::size_t MAX_SHOWN = 32;

// The page learns that a notification it showed is gone, once the engine has
// finished showing it.
void close_later(WebKitNotification* notification) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        webkit_notification_close(WEBKIT_NOTIFICATION(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(notification), g_object_unref);
}

std::string valid_text(const gchar* text) {
  if (text == nullptr) return {};
  const GCharPtr valid(g_utf8_make_valid(text, -1));
  return valid.get();
}

// A page's notifications on the desktop's notification service, sent by us:
// the engine would pass the page's words on as the service's markup, so that
// a link or an image of the page's choosing would show. The body goes as
// text, escaped where the service reads markup.
class DesktopNotifications {
 public:
  DesktopNotifications() = default;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications() {
    g_cancellable_cancel(cancellable_.get());
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    for (auto& [id, shown] : shown_)
      g_signal_handler_disconnect(shown.notification.get(), shown.closed);
  }

  static DesktopNotifications& of(WebKitWebContext* context) {
    auto* self =
        static_cast<DesktopNotifications*>(g_object_get_data(G_OBJECT(context), NOTIFIER_KEY));
    if (self == nullptr) {
      self = new DesktopNotifications;
      g_object_set_data_full(G_OBJECT(context), NOTIFIER_KEY, self, [](gpointer data) {
        delete static_cast<DesktopNotifications*>(data);
      });
    }
    return *self;
  }

  // Sends it; false when there is no service to send it to.
  bool show(WebKitNotification* notification) {
    if (!connect()) return false;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (actions_) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", tr("Open"));
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const gchar* identifier = g_get_prgname();
    if (identifier != nullptr) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier));
    }
    const bool has_icon =
        identifier != nullptr && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), identifier);
    const std::string title = valid_text(webkit_notification_get_title(notification));
    std::string body = body_ ? valid_text(webkit_notification_get_body(notification)) : "";
    if (markup_) body = escape_notification_markup(body);
    const gchar* name = g_get_application_name();
    g_dbus_connection_call(bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "Notify",
                           g_variant_new("(susssasa{sv}i)", name != nullptr ? name : "", 0u,
                                         has_icon ? identifier : "", title.c_str(), body.c_str(),
                                         &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                           on_sent,
                           new Sending{this, GObjectPtr<WebKitNotification>::retain(notification)});
    return true;
  }

  NotificationLimiter limiter;

 private:
  struct Sending {
    DesktopNotifications* self;
    GObjectPtr<WebKitNotification> notification;
  };
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    gulong closed = 0;
  };

  // The bus once; the service until it answers, since it may start later.
  bool connect() {
    if (subscription_ != 0) return true;
    if (!tried_bus_) {
      tried_bus_ = true;
      GError* failure = nullptr;
      bus_ =
          GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
      const GErrorPtr error(failure);
    }
    if (!bus_) return false;
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, CAPABILITIES_TIMEOUT_MS, nullptr, &failure);
    const GErrorPtr error(failure);
    if (reply == nullptr) return false;
    const GlibPtr<GVariant, g_variant_unref> capabilities(reply);
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(names, "&s", &capability)) {
      const std::string_view name(capability);
      body_ = body_ || name == "body";
      markup_ = markup_ || name == "body-markup";
      actions_ = actions_ || name == "actions";
    }
    g_variant_iter_free(names);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), SERVICE, SERVICE, nullptr, SERVICE_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, this, nullptr);
    return true;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
    const GErrorPtr error(failure);
    if (reply == nullptr) {
      // Cancelled: the context, and this object with it, has gone.
      if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        close_later(sending->notification.get());
      }
      return;
    }
    const GlibPtr<GVariant, g_variant_unref> kept(reply);
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    sending->self->remember(id, std::move(sending->notification));
  }

  void remember(guint32 id, GObjectPtr<WebKitNotification> notification) {
    if (shown_.contains(id)) forget(shown_.find(id));
    const gulong closed =
        g_signal_connect(notification.get(), "closed", G_CALLBACK(on_page_closed), this);
    shown_.emplace(id, Shown{std::move(notification), closed});
    if (shown_.size() > MAX_SHOWN) forget(shown_.begin());
  }

  void forget(std::map<guint32, Shown>::iterator shown) {
    g_signal_handler_disconnect(shown->second.notification.get(), shown->second.closed);
    shown_.erase(shown);
  }

  // The page closed it, or showed another with its tag.
  static void on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<DesktopNotifications*>(data);
    for (auto shown = self->shown_.begin(); shown != self->shown_.end(); ++shown) {
      if (shown->second.notification.get() != notification) continue;
      g_dbus_connection_call(self->bus_.get(), SERVICE, SERVICE_PATH, SERVICE, "CloseNotification",
                             g_variant_new("(u)", shown->first), nullptr, G_DBUS_CALL_FLAGS_NONE,
                             -1, self->cancellable_.get(), nullptr, nullptr);
      self->forget(shown);
      return;
    }
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopNotifications*>(data);
    const std::string_view name(signal);
    guint32 id = 0;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      auto shown = self->shown_.find(id);
      if (shown == self->shown_.end() || std::string_view(action) != "default") return;
      // The page's click handler and the window's raising.
      webkit_notification_clicked(shown->second.notification.get());
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      g_variant_get(parameters, "(uu)", &id, nullptr);
      auto shown = self->shown_.find(id);
      if (shown == self->shown_.end()) return;
      GObjectPtr<WebKitNotification> notification = std::move(shown->second.notification);
      g_signal_handler_disconnect(notification.get(), shown->second.closed);
      self->shown_.erase(shown);
      webkit_notification_close(notification.get());
    }
  }

  GObjectPtr<GDBusConnection> bus_;
  const GObjectPtr<GCancellable> cancellable_ =
      GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  bool tried_bus_ = false;
  bool body_ = false;
  bool markup_ = false;
  bool actions_ = false;
  guint subscription_ = 0;
  std::map<guint32, Shown> shown_;
};

void raise_window(WebKitNotification*, gpointer data) {
  GtkWindow* window = GTK_WINDOW(data);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // The user acted in the notification service, not here: GTK would take the
  // time of this program's last input, which the X server refuses as stale
  // once another program has had the focus.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // Without a realized X11 window, as on Wayland, GDK_CURRENT_TIME stays in use.
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
#endif
  gtk_window_present_with_time(window, time);
}

gboolean on_show_notification(WebKitWebView* web_view, WebKitNotification* notification,
                              gpointer data) {
  auto& window = *static_cast<Window*>(data);
  DesktopNotifications& desktop = DesktopNotifications::of(webkit_web_view_get_context(web_view));
  // The engine does not tell which document shows it. Only an origin granted
  // notifications can, and a frame only as far as the top document lets it
  // ask: the top document's origin stands for it.
  auto parsed = url::parse(window.page_url);
  const std::string origin = parsed ? parsed->origin() : "null";
  if (!desktop.limiter.admit(origin, NotificationLimiter::Clock::now())) {
    diagnostic_at_doublings(desktop.limiter.dropped(), "platform: dropped",
                            "notification(s) so far: more than a page may show at a time");
    close_later(notification);
    return TRUE;
  }
  g_signal_connect_object(notification, "clicked", G_CALLBACK(raise_window), window.window.get(),
                          GConnectFlags{});
  if (!desktop.show(notification)) close_later(notification);
  return TRUE;
}

}  // namespace

void prepare_permissions(WebKitWebContext* context, const std::filesystem::path& profile) {
  auto* store = new PermissionStore(profile / "permissions.json");
  // The context deletes the store when it goes, while the signal below borrows the same pointer.
  // Call this once per context: a second call would delete the store that the first handler still
  // uses.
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

  // The engine tells no requesting frame: the top document's origin answers,
  // for the kinds a frame may ask only as far as the top document lets it.
  for (const std::string& capability : capabilities) {
    if (!may_ask_for_unknown_frame(capability)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
  }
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
