// SPDX-License-Identifier: MIT
#include "platform/app.h"

#include <cstdlib>
#include <string>

#include "platform/app_state.h"
#include "platform/backend.h"
#include "platform/fatal.h"
#include "platform/invoke_channel.h"
#include "platform/invoke_key.h"
#include "platform/runtime_folder.h"
#include "platform/url/url.h"
#include "platform/web_policy.h"

namespace platform {
namespace {

void apply_webview_runtime(Backend& backend, const WebviewRuntime& runtime) {
  const auto* fixed = std::get_if<FixedRuntime>(&runtime);
  if (fixed == nullptr) return;
  auto folder = runtime_folder(*fixed, backend.executable_path());
  if (!folder) return;
  if (auto set = backend.set_environment_variable(RUNTIME_FOLDER_VARIABLE, *folder); !set) {
    fatal("failed to set " + std::string(RUNTIME_FOLDER_VARIABLE) + " to " + folder->string(),
          set.error().description);
  }
}

Result<void> create_preset_windows(const std::shared_ptr<AppState>& app) {
  for (const WindowPreset& preset : app->context.config().window_presets) {
    if (!preset.create_at_start) continue;
    InitialUrl initial = AppPath{preset.url};
    if (auto external = url::parse(preset.url)) initial = ExternalUrl{std::move(*external)};
    WindowSpec spec;
    spec.label = preset.label;
    spec.url = std::move(initial);
    spec.title = preset.title;
    spec.inner_size = {preset.inner_width, preset.inner_height};
    if (auto built = create_window(app, std::move(spec)); !built)
      return std::unexpected(built.error());
  }
  return {};
}

}  // namespace

const ShellContext& App::context() const { return state_->context; }
const ShellConfig& App::config() const { return state_->context.config(); }

Builder Builder::create(std::unique_ptr<Backend> backend, CommandLayer commands) {
  Builder builder;
  builder.invoke_key_ = make_invoke_key();
  builder.backend_ = std::move(backend);
  builder.commands_ = commands;
  return builder;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Error Builder::run(ShellContext context) && {
  if (!invoke_key_) return invoke_key_.error();
  auto assembled =
      assemble_app(std::move(context), std::move(*invoke_key_), std::move(backend_), commands_);
  if (!assembled) return assembled.error();
  std::shared_ptr<AppState> app = std::move(*assembled);

  auto on_ready = [&app, setup = std::move(setup_)]() mutable {
    if (auto created = create_preset_windows(app); !created) {
      fatal("Failed to setup app", created.error().description);
    }
    if (!setup) return;
    SetupStep step = std::move(*setup);
    setup.reset();
    App handle(app);
    if (auto done = step(handle); !done) {
      fatal("Failed to setup app",
            "error encountered during setup hook: " + done.error().description);
    }
  };
  const int exit_code = app->backend->run(std::move(on_ready));

  // Clear the resource tables, windows first, then end the process here.
  app->windows.clear();
  app->backend.reset();
  std::exit(exit_code);
}

Result<std::shared_ptr<AppState>> assemble_app(ShellContext context, std::string invoke_key,
                                               std::unique_ptr<Backend> backend,
                                               CommandLayer commands) {
  auto app =
      std::make_shared<AppState>(std::move(context), std::move(invoke_key), std::move(backend));
  apply_webview_runtime(*app->backend, app->context.config().webview_runtime);
  if (auto icon = app->backend->window_icon()) {
    app->context.replace_default_window_icon(std::move(*icon));
  }

  if (auto started = app->backend->start(app->context); !started) {
    return std::unexpected(started.error());
  }
  app->commands = commands(*app);
  return app;
}

Result<WindowHandle> create_window(const std::shared_ptr<AppState>& app, WindowSpec spec) {
  if (app->windows.contains(spec.label)) {
    return fail("a window with the label `" + spec.label + "` already exists");
  }
  std::string start_url;
  if (const auto* external = std::get_if<ExternalUrl>(&spec.url)) {
    start_url = external->url.href();
  } else {
    const std::string& path = std::get<AppPath>(spec.url).path;
    start_url = app->backend->local_origin().origin();
    if (!path.starts_with('/')) start_url += '/';
    start_url += path;
  }
  // The channel's page script comes before every script of the window's own.
  spec.init_scripts.insert(
      spec.init_scripts.begin(),
      {channel_script(app->invoke_key, app->backend->invoke_transport_script()),
       ScriptFrames::MainOnly});
  std::string label = spec.label;
  auto entry = std::make_unique<WindowEntry>(*app, std::move(spec), std::move(start_url));
  auto native = app->backend->create_window(entry->spec_, entry->start_url_, *entry);
  // Failures of the window system or the engine read "runtime error: ...".
  if (!native) return fail("runtime error: " + native.error().description);
  entry->native = std::move(*native);
  app->windows.emplace(label, std::move(entry));
  app->commands->window_created(label);
  return WindowHandle(app, std::move(label));
}

bool WindowEntry::navigation_starting(std::string_view target_url) {
  auto target = url::parse(target_url);
  if (!target) return false;
  return !spec_.on_navigation || spec_.on_navigation(*target);
}

bool WindowEntry::document_trusted(std::string_view document_url) {
  const auto address = trust_address(document_url);
  return address && navigation_starting(*address);
}

AppLocalResponse WindowEntry::local_request(std::string_view request_url) {
  // The engine's URLs always parse; an empty URL would be answered with the page.
  auto request = url::parse(request_url);
  auto start = url::parse(start_url_);
  return respond_app_local(app_.context.content(), app_.context.config(),
                           request ? *request : url::Url{}, start ? *start : url::Url{});
}

void WindowEntry::invoke_message(InvokePost post, std::string_view page_url) {
  // Each window carries one web view, labelled like the window.
  app_.commands->message(spec_.label, std::move(post), page_url);
}

void WindowEntry::document_changed() { app_.commands->document_changed(spec_.label); }

bool WindowEntry::takes_drops() { return app_.commands->takes_drops(spec_.label); }

void WindowEntry::drag(const DragEvent& event) { app_.commands->drag(spec_.label, event); }

void WindowEntry::closed() {
  AppState& app = app_;
  auto node = app.windows.extract(spec_.label);  // destroys this entry on return
  app.commands->window_closed(node.key());
  // Nothing can hold the application open: the last window ends the loop.
  if (app.windows.empty()) app.backend->quit(0);
}

}  // namespace platform
