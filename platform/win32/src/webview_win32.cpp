// SPDX-License-Identifier: MIT
// The web view binding: the engine's creation, its settings and scripts, the
// handlers of its events, app-local responses and the invoke channel's messages.
#include <algorithm>
#include <cwchar>
#include <variant>

#include "webview_win32.h"

#include "platform/engine_settings.h"
#include "platform/invoke_channel.h"
#include "platform/invoke_key.h"
#include "platform/load_policy.h"

namespace platform::win32 {
namespace {

// The environment options of every web view.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring language) : language_(std::move(language)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

 private:
  static HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_copy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_ = widen(BROWSER_ARGUMENTS);
  std::wstring language_;
  std::wstring target_version_ = widen(TARGET_BROWSER_VERSION);
};

// A web message the channel may take: sent by the top-level document (its
// URL is `page`) and a string. The runtime hands over the whole string; the
// core looks at its length and first characters (invoke_intake.h) before it
// is converted to UTF-8.
std::optional<InvokePost> channel_message(ICoreWebView2* sender,
                                          ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::string& page) {
  CoText source;
  CoText top_level;
  if (FAILED(args->get_Source(source.put())) || FAILED(sender->get_Source(top_level.put())) ||
      !source.get() || !top_level.get() || std::wcscmp(source.get(), top_level.get()) != 0) {
    return std::nullopt;
  }
  auto body = std::make_shared<CoText>();
  if (FAILED(args->TryGetWebMessageAsString(body->put())) || !body->get()) return std::nullopt;
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const auto* units = reinterpret_cast<const char16_t*>(body->get());
  const std::u16string_view text(
      units, wcsnlen(body->get(), INVOKE_KEY_LENGTH + MAX_INVOKE_MESSAGE_BYTES + 1));
  InvokePost post;
  post.length = text.size();
  // The key's alphabet is ASCII: any other unit spoils the comparison.
  for (char16_t unit : text.substr(0, INVOKE_KEY_LENGTH)) {
    post.head.push_back(unit < 0x80 ? static_cast<char>(unit) : '\0');
  }
  post.read = [body]() -> std::optional<std::string> { return body->utf8(); };
  page = source.utf8();
  return post;
}

}  // namespace

WebView2Engine::~WebView2Engine() {
  *gone_ = true;
  unwatch_close();
  network_.reset();
  if (tasks_) DestroyWindow(tasks_);
  if (save_) {
    save_->args->put_Cancel(TRUE);
    save_->deferral->Complete();
  }
  cancel_queued_downloads();
  withdraw_page_requests();
  close_download_lines();
  drops_.reset();
  if (controller_) controller_->Close();
}

Result<bool> WebView2Engine::create() {
  if (auto made = make_task_window(); !made) return made;
  network_ = std::make_unique<NetworkWatch>(tasks_, MSG_NETWORK_CHANGED);
  watch_close();
  return create_web_view(options_.start_url);
}

void WebView2Engine::resize(const RECT& client) {
  client_ = client;
  layout();
}

void WebView2Engine::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2Engine::focus() {
  if (controller_ && !creating_) {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

Result<void> WebView2Engine::evaluate_script(std::string_view source) {
  if (!webview_ || creating_) return fail("the web view is being recreated");
  // It would run in the document that comes next ("runs in the new document
  // when loading it"): dropped, as for a document that is gone.
  if (!documents_coming_.empty()) return {};
  auto ignore_result = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) { return S_OK; });
  const HRESULT hr = webview_->ExecuteScript(widen(source).c_str(), ignore_result.Get());
  if (FAILED(hr)) return fail(hresult_text("failed to run a script", hr));
  return {};
}

Result<bool> WebView2Engine::make_task_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (!GetClassInfoExW(instance, TASK_WINDOW_CLASS, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = task_proc;
    wc.hInstance = instance;
    wc.lpszClassName = TASK_WINDOW_CLASS;
    if (!RegisterClassExW(&wc))
      return fail("failed to register a window class: " + last_error_text());
  }
  tasks_ = CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           instance, nullptr);
  if (!tasks_) return fail("failed to create a window: " + last_error_text());
  SetWindowLongPtrW(tasks_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

LRESULT CALLBACK WebView2Engine::task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<WebView2Engine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_TIMER) {
    if (wparam == DIALOG_WATCH_TIMER) {
      self->watch_dialog();
      return 0;
    }
    KillTimer(hwnd, wparam);
    // The web view is being made: it loads the page itself once it is done.
    if (wparam == LINK_NOTICE_TIMER) self->hide_link_notice();
    if (self->creating_ && wparam != RECREATE_TIMER) return 0;
    if (wparam == RETRY_TIMER) self->retry_due();
    if (wparam == RECREATE_TIMER) self->recreate();
    if (wparam == HANG_TIMER) self->hang_check();
    return 0;
  }
  if (message == MSG_NETWORK_CHANGED) {
    if (auto step = self->recovery_.connectivity_changed(true, std::chrono::steady_clock::now())) {
      self->apply(*step);
    }
    return 0;
  }
  if (message == MSG_DIALOGS) {
    self->run_dialogs();
    return 0;
  }
  if (message == MSG_QUIT_QUESTION) {
    self->ask_quit();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<bool> WebView2Engine::create_web_view(std::string_view url) {
  const auto gone = gone_;
  creating_ = true;
  auto created = make_web_view(url);
  if (!*gone) creating_ = false;
  return created;
}

Result<bool> WebView2Engine::make_web_view(std::string_view url) {
  const EngineOptions& options = options_;
  const Abandon abandon{gone_.get(), options.abandon};
  // 1. The environment: runtime chosen by the loader, our profile folder and options.
  const auto env_options =
      make_com<ICoreWebView2EnvironmentOptions, EnvironmentOptions>(options.language);
  const std::wstring user_data =
      options.user_data_folder ? options.user_data_folder->wstring() : std::wstring();
  auto environment = await<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                           ComPtr<ICoreWebView2Environment>>(
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return options.create_environment(nullptr, user_data.empty() ? nullptr : user_data.c_str(),
                                          env_options.Get(), handler);
      },
      abandon);
  if (!environment) return false;
  if (FAILED(environment->hr) || !environment->value) {
    return fail(hresult_text("failed to create the web view environment",
                             FAILED(environment->hr) ? environment->hr : E_POINTER));
  }
  environment_ = std::move(environment->value);
  ++environment_generation_;
  watch_browser_exit();

  // 2. The controller in the window, and its web view.
  auto controller = await<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                          ComPtr<ICoreWebView2Controller>>(
      [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        return environment_->CreateCoreWebView2Controller(options.parent, handler);
      },
      abandon);
  if (!controller) return false;
  if (FAILED(controller->hr) || !controller->value) {
    return fail(hresult_text("failed to create the web view controller",
                             FAILED(controller->hr) ? controller->hr : E_POINTER));
  }
  controller_ = std::move(controller->value);
  HRESULT hr = controller_->get_CoreWebView2(&webview_);
  if (FAILED(hr) || !webview_) {
    return fail(hresult_text("failed to get the web view", FAILED(hr) ? hr : E_POINTER));
  }

  if (auto applied = apply_settings(*options.spec); !applied) {
    return std::unexpected(applied.error());
  }
  auto added = add_scripts(*options.spec, abandon);
  if (!added || !*added) return added;
  if (auto attached = add_handlers(options); !attached) return std::unexpected(attached.error());

  // The engine's windows are there now; drags over them are the binding's.
  drops_.reset();
  drops_ = std::make_unique<ForeignDrops>(options.parent, *options.events, [this] {
    RECT bounds{};
    if (controller_) controller_->get_Bounds(&bounds);
    return POINT{bounds.left, bounds.top};
  });
  hr = controller_->put_IsVisible(TRUE);
  if (SUCCEEDED(hr)) hr = webview_->Navigate(widen(url).c_str());
  if (FAILED(hr)) return fail(hresult_text("failed to start loading the page", hr));
  return true;
}

Result<void> WebView2Engine::apply_settings(const WindowSpec& spec) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = webview_->get_Settings(&settings);
  if (FAILED(hr) || !settings) {
    return fail(hresult_text("failed to apply the web view settings", FAILED(hr) ? hr : E_POINTER));
  }
  // Settings of later runtimes are applied where the installed runtime has them.
  ComPtr<ICoreWebView2Settings3> settings3;
  ComPtr<ICoreWebView2Settings4> settings4;
  ComPtr<ICoreWebView2Settings5> settings5;
  ComPtr<ICoreWebView2Settings6> settings6;
  ComPtr<ICoreWebView2Settings9> settings9;
  ComPtr<ICoreWebView2Controller4> controller4;
  settings.As(&settings3);
  settings.As(&settings4);
  settings.As(&settings5);
  settings.As(&settings6);
  settings.As(&settings9);
  controller_.As(&controller4);
  for (const EngineSettingRow& row : ENGINE_SETTINGS) {
    const BOOL on = to_bool(row.on);
    switch (row.setting) {
      case EngineSetting::StatusBar:
        hr = settings->put_IsStatusBarEnabled(on);
        break;
      case EngineSetting::DevTools:
        hr = settings->put_AreDevToolsEnabled(on);
        break;
      case EngineSetting::ZoomControl:
        hr = settings->put_IsZoomControlEnabled(on);
        break;
      case EngineSetting::Scripts:
        hr = settings->put_IsScriptEnabled(on);
        break;
      case EngineSetting::DefaultContextMenus:
        hr = settings->put_AreDefaultContextMenusEnabled(on);
        break;
      case EngineSetting::WebMessages:
        hr = settings->put_IsWebMessageEnabled(on);
        break;
      case EngineSetting::BrowserAcceleratorKeys:
        // On is the runtime's default: written only to turn them off.
        if (!row.on && settings3) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        break;
      case EngineSetting::GeneralAutofill:
        if (settings4) settings4->put_IsGeneralAutofillEnabled(on);
        break;
      case EngineSetting::PinchZoom:
        if (settings5) settings5->put_IsPinchZoomEnabled(on);
        break;
      case EngineSetting::SwipeNavigation:
        if (settings6) settings6->put_IsSwipeNavigationEnabled(on);
        break;
      case EngineSetting::NonClientRegionSupport:
        if (settings9) settings9->put_IsNonClientRegionSupportEnabled(on);
        break;
      case EngineSetting::ExternalDrop:
        // Off is a promise: a runtime that cannot keep it fails creation.
        hr = controller4 ? controller4->put_AllowExternalDrop(on) : (row.on ? S_OK : E_NOINTERFACE);
        break;
      case EngineSetting::AutoplayWithoutGesture:
        break;  // a browser argument of the environment (BROWSER_ARGUMENTS)
    }
    if (FAILED(hr)) return fail(hresult_text("failed to apply the web view settings", hr));
  }
  if (spec.user_agent) {
    ComPtr<ICoreWebView2Settings2> settings2;
    if (FAILED(settings.As(&settings2))) {
      return fail("the installed WebView2 runtime cannot set a user agent");
    }
    hr = settings2->put_UserAgent(widen(*spec.user_agent).c_str());
    if (FAILED(hr)) return fail(hresult_text("failed to set the user agent", hr));
  }
  return {};
}

Result<bool> WebView2Engine::add_scripts(const WindowSpec& spec, Abandon abandon) {
  for (const InitScript& script : spec.init_scripts) {
    const std::wstring source = widen(
        script.frames == ScriptFrames::MainOnly ? main_frame_only(script.source) : script.source);
    auto added =
        await<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, std::monostate>(
            [&](ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
              return webview_->AddScriptToExecuteOnDocumentCreated(source.c_str(), handler);
            },
            abandon);
    if (!added) return false;
    if (FAILED(added->hr)) {
      return fail(hresult_text("failed to add an initialization script", added->hr));
    }
  }
  return true;
}

HRESULT WebView2Engine::add_local_filter(const AppLocalOrigin& local) {
  const std::wstring filter = widen(local.origin()) + L"/*";
  if (ComPtr<ICoreWebView2_22> webview22; SUCCEEDED(webview_.As(&webview22))) {
    return webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  }
  return webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

Result<void> WebView2Engine::add_handlers(const EngineOptions& options) {
  WebViewEvents* events = options.events;
  const AppLocalOrigin& local_origin = *options.local_origin;
  EventRegistrationToken token{};

  // Downloads ask the user where to save them; a runtime that cannot say
  // when one starts would save them without asking.
  ComPtr<ICoreWebView2_4> webview4;
  if (FAILED(webview_.As(&webview4))) {
    return fail("the installed WebView2 runtime cannot ask where downloads go");
  }

  // Top-level navigations and each redirect hop: exactly as the core decides.
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        load_started(args);
        return args->put_Cancel(to_bool(!navigation_starting(args)));
      });
  auto content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
        permission_slot_.document_changed();
        content_loading(args);
        return S_OK;
      });
  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
        load_ended(args);
        navigation_completed(sender, args);
        return S_OK;
      });
  auto process = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        process_failed(args);
        return S_OK;
      });
  // Frames load pages of any host, but nothing goes to another program.
  auto frame_navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [this, local = options.local_origin](ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs* args) {
        CoText uri;
        BOOL user = FALSE;
        const bool allowed = SUCCEEDED(args->get_Uri(uri.put())) &&
                             decide_load({.target = uri.utf8(), .frame = LoadFrame::Sub}, *local) ==
                                 LoadDecision::Load;
        if (allowed && SUCCEEDED(args->get_IsUserInitiated(&user)) && user) {
          remember_start({uri.utf8(), false, true});
        }
        return args->put_Cancel(to_bool(!allowed));
      });
  // Handled without a window: nothing opens and window.open returns null.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);
      });
  auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        return download_starting(args);
      });
  auto external = make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
        return launching_external(args);
      });

  // The app-local origin, answered by the core without touching network or disk.
  ComPtr<ICoreWebView2Environment> environment = environment_;
  auto local = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [events, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        CoText uri;
        HRESULT hr = args->get_Request(&request);
        if (SUCCEEDED(hr) && request) hr = request->get_Uri(uri.put());
        if (FAILED(hr) || !request) return S_OK;
        const AppLocalResponse answer = events->local_request(uri.utf8());
        ComPtr<IStream> body;
        body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                      static_cast<UINT>(answer.body.size())));
        ComPtr<ICoreWebView2WebResourceResponse> response;
        hr = environment->CreateWebResourceResponse(
            body.Get(), answer.status, widen(reason_phrase(answer.status)).c_str(),
            widen(response_headers(answer.headers)).c_str(), &response);
        if (FAILED(hr)) return hr;
        return args->put_Response(response.Get());
      });

  // The invoke channel: messages of the top-level document only, and never
  // of the connecting page, which stands for no page of the service.
  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [this, events](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        std::string page;
        if (connecting_shown_) return S_OK;
        if (auto post = channel_message(sender, args, page))
          events->invoke_message(std::move(*post), page);
        return S_OK;
      });

  HRESULT hr = first_failure({
      webview_->add_NavigationStarting(navigation.Get(), &token),
      webview_->add_ContentLoading(content.Get(), &token),
      webview_->add_NavigationCompleted(completed.Get(), &token),
      webview_->add_ProcessFailed(process.Get(), &token),
      webview_->add_FrameNavigationStarting(frame_navigation.Get(), &token),
      webview_->add_NewWindowRequested(new_window.Get(), &token),
      add_local_filter(local_origin),
      webview_->add_WebResourceRequested(local.Get(), &token),
      webview_->add_WebMessageReceived(message.Get(), &token),
      webview4->add_DownloadStarting(download.Get(), &token),
  });
  // Links to other programs' schemes (mailto:, custom ones) never leave the engine.
  if (ComPtr<ICoreWebView2_18> webview18; SUCCEEDED(hr) && SUCCEEDED(webview_.As(&webview18))) {
    hr = webview18->add_LaunchingExternalUriScheme(external.Get(), &token);
  }
  if (FAILED(hr)) return fail(hresult_text("failed to attach the web view's handlers", hr));
  return add_page_request_handlers();
}

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options) {
  auto engine = std::make_unique<WebView2Engine>(options);
  auto created = engine->create();
  if (!created) return std::unexpected(created.error());
  if (!*created) return nullptr;
  return engine;
}

}  // namespace platform::win32
