// SPDX-License-Identifier: MIT
// The Linux backend itself: GTK's loop, versions, folders, the process
// environment and the invoke channel's transport script.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/native_backend.h"

#include "backend_gtk.h"

namespace platform::backend {

Result<void> GtkBackend::start(const ShellContext& shell_context) {
  context = &shell_context;
  auto runtime = ensure_runtime_folder(shell_context.config().app_identifier);
  if (!runtime) return std::unexpected(runtime.error());
  runtime_folder = std::move(*runtime);
  compositing = prepare_rendering();
  // The Wayland app id (taken from the program name) and the X11 WM_CLASS are
  // how docks match the window to its desktop entry, which is named after the
  // application identifier; without this they follow the command's name.
  const std::string& app_identifier = shell_context.config().app_identifier;
  g_set_prgname(app_identifier.c_str());
  // What people read and hear: a screen reader names the application by it.
  if (!shell_context.package().name.empty()) {
    g_set_application_name(shell_context.package().name.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK: no display");
  // Set after initialisation, which derives a capitalised class from the program name.
  gdk_set_program_class(app_identifier.c_str());
  // GTK's accessibility root answers the program name (the identifier), which
  // a screen reader would read out; it should say the product.
  if (AtkObject* root = atk_get_root(); root != nullptr) {
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) { return g_get_application_name(); };
  }
  // The engine's network side starts here, while the rest of the start-up
  // runs; a failure is reported by the first web view, which tries again.
  (void)ensure_web_context(*this);
  return {};
}

int GtkBackend::run(std::move_only_function<void()> on_ready_callback) {
  on_ready = std::move(on_ready_callback);
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        auto ready = std::move(self->on_ready);
        ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  return exit_code;
}

void GtkBackend::quit(int code) {
  exit_code = code;
  gtk_main_quit();
}

std::optional<std::filesystem::path> GtkBackend::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Result<void> GtkBackend::set_environment_variable(std::string_view name,
                                                  const std::filesystem::path& value) {
  if (setenv(std::string(name).c_str(), value.c_str(), 1) != 0) {
    return fail(std::strerror(errno));
  }
  return {};
}

const AppLocalOrigin& GtkBackend::local_origin() const { return LINUX_APP_LOCAL_ORIGIN; }

std::string GtkBackend::platform_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version()) + " (GTK " +
         std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         "." + std::to_string(gtk_get_micro_version()) + ")";
}

// Programs on Linux are installed by the system's package manager or unpacked
// by hand; neither leaves a trace the program could read.
std::optional<std::string> GtkBackend::installer_kind() { return std::nullopt; }

// A Linux executable carries no icon: launchers take theirs from the desktop
// entry, and windows carry the shell's.
std::optional<RgbaImage> GtkBackend::window_icon() { return std::nullopt; }

std::optional<std::filesystem::path> GtkBackend::base_directory(BaseDirectory which) {
  auto special = [](GUserDirectory directory) -> std::optional<std::filesystem::path> {
    const gchar* path = g_get_user_special_dir(directory);
    if (path == nullptr) return std::nullopt;
    return std::filesystem::path(path);
  };
  switch (which) {
    case BaseDirectory::Audio:
      return special(G_USER_DIRECTORY_MUSIC);
    case BaseDirectory::Cache:
      return std::filesystem::path(g_get_user_cache_dir());
    case BaseDirectory::Config:
      return std::filesystem::path(g_get_user_config_dir());
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return std::filesystem::path(g_get_user_data_dir());
    case BaseDirectory::Desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case BaseDirectory::Document:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case BaseDirectory::Download:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case BaseDirectory::Font:
      return std::filesystem::path(g_get_user_data_dir()) / "fonts";
    case BaseDirectory::Home:
      return std::filesystem::path(g_get_home_dir());
    case BaseDirectory::Picture:
      return special(G_USER_DIRECTORY_PICTURES);
    case BaseDirectory::Public:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case BaseDirectory::Runtime:
      return std::filesystem::path(g_get_user_runtime_dir());
    case BaseDirectory::Template:
      return special(G_USER_DIRECTORY_TEMPLATES);
    case BaseDirectory::Video:
      return special(G_USER_DIRECTORY_VIDEOS);
    default:
      return std::nullopt;
  }
}

std::string_view GtkBackend::invoke_transport_script() const {
  static const std::string script =
      std::string("(() => { const handler = window.webkit.messageHandlers.") + INVOKE_HANDLER_NAME +
      "; const post = handler.postMessage; const apply = Reflect.apply;"
      " return (body) => { apply(post, handler, [body]); }; })()";
  return script;
}

}  // namespace platform::backend

namespace platform {

std::unique_ptr<Backend> make_native_backend() { return std::make_unique<backend::GtkBackend>(); }

}  // namespace platform
