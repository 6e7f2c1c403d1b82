// SPDX-License-Identifier: MIT
// The web view engine on Microsoft Edge WebView2, written against the
// official WebView2 SDK headers (compiled only where they are available).
// Everything runs on the window's thread; the engine's asynchronous creation
// steps are awaited by running the message loop until they complete.
#include <objbase.h>
#include <shlwapi.h>
// clang-format off: the SDK's header needs the declarations above first.
#include <WebView2.h>
// clang-format on
#include "webview2_uuids.h"  // generated from WebView2.h: __uuidof for every interface

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine.h"
#include "win32.h"

namespace platform::win32 {
namespace {

constexpr wchar_t BROWSER_ARGUMENTS[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    L"--autoplay-policy=no-user-gesture-required";
constexpr wchar_t TARGET_BROWSER_VERSION[] = L"145.0.3800.47";

// Owns one COM reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Takes a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    *this = ComPtr();
    return &p_;
  }
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// Text the engine allocated with CoTaskMemAlloc.
class CoText {
 public:
  ~CoText() { CoTaskMemFree(p_); }
  LPWSTR* put() { return &p_; }
  std::string utf8() const { return p_ ? narrow(p_) : std::string(); }

 private:
  LPWSTR p_ = nullptr;
};

LPWSTR co_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) CopyMemory(copy, text.c_str(), bytes);
  return copy;
}

// A COM object implementing one of the engine's single-method handler
// interfaces with a function.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> f_;
};

template <class Interface, class... Args>
ComPtr<Interface> handler(std::type_identity_t<std::function<HRESULT(Args...)>> f) {
  return ComPtr<Interface>::adopt(new Handler<Interface, Args...>(std::move(f)));
}

// The environment options of every web view.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::wstring language) : language_(std::move(language)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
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
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

 private:
  static HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
    *value = co_copy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> refs_{1};
  std::wstring arguments_ = BROWSER_ARGUMENTS;
  std::wstring language_;
  std::wstring target_version_ = TARGET_BROWSER_VERSION;
};

// Runs the message loop until `done` is set. False when the loop was told to
// quit meanwhile (the quit is passed on).
bool wait_for(const bool& done) {
  MSG msg{};
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + ": " + error_text(static_cast<DWORD>(hr));
}

class WebView2Engine final : public Engine {
 public:
  ~WebView2Engine() override {
    if (controller_) controller_->Close();
  }

  Result<void> create(const EngineOptions& options) {
    using CreateEnvironmentFn =
        HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto* create_environment = find_function<CreateEnvironmentFn>(
        options.loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (!create_environment) return fail("the WebView2 loader has no environment factory");

    // 1. The environment: runtime chosen by the loader, our profile folder and options.
    bool done = false;
    HRESULT result = E_FAIL;
    const auto env_options =
        ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(options.language));
    const std::wstring user_data =
        options.user_data_folder ? options.user_data_folder->wstring() : std::wstring();
    auto environment_done =
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>([&](HRESULT hr, ICoreWebView2Environment* env) {
          result = hr;
          if (env) {
            env->AddRef();
            environment_ = ComPtr<ICoreWebView2Environment>::adopt(env);
          }
          done = true;
          return S_OK;
        });
    HRESULT hr = create_environment(nullptr, user_data.empty() ? nullptr : user_data.c_str(),
                                    env_options.get(), environment_done.get());
    if (FAILED(hr)) return fail(hresult_text("failed to create the web view environment", hr));
    if (!wait_for(done)) return fail("the event loop ended while the web view was created");
    if (FAILED(result) || !environment_) {
      return fail(hresult_text("failed to create the web view environment", result));
    }

    // 2. The controller in the window, and its web view.
    done = false;
    auto controller_done =
        handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                ICoreWebView2Controller*>([&](HRESULT code, ICoreWebView2Controller* controller) {
          result = code;
          if (controller) {
            controller->AddRef();
            controller_ = ComPtr<ICoreWebView2Controller>::adopt(controller);
          }
          done = true;
          return S_OK;
        });
    hr = environment_->CreateCoreWebView2Controller(options.parent, controller_done.get());
    if (FAILED(hr)) return fail(hresult_text("failed to create the web view controller", hr));
    if (!wait_for(done)) return fail("the event loop ended while the web view was created");
    if (FAILED(result) || !controller_) {
      return fail(hresult_text("failed to create the web view controller", result));
    }
    hr = controller_->get_CoreWebView2(webview_.put());
    if (FAILED(hr) || !webview_) return fail(hresult_text("failed to get the web view", hr));

    if (auto applied = apply_settings(*options.spec); !applied) return applied;
    // Files dropped from other programs are the platform's, never the page's.
    if (auto controller4 = controller_.query<ICoreWebView2Controller4>()) {
      controller4->put_AllowExternalDrop(FALSE);
    }
    if (auto added = add_scripts(*options.spec); !added) return added;
    if (auto added = add_handlers(options); !added) return added;

    controller_->put_IsVisible(TRUE);
    hr = webview_->Navigate(widen(options.start_url).c_str());
    if (FAILED(hr)) return fail(hresult_text("failed to start loading the page", hr));
    return {};
  }

  void resize(const RECT& client) override {
    if (controller_) controller_->put_Bounds(client);
  }
  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  Result<void> evaluate_script(std::string_view source) override {
    auto ignore_result = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(widen(source).c_str(), ignore_result.get());
    if (FAILED(hr)) return fail(hresult_text("failed to run a script", hr));
    return {};
  }

 private:
  Result<void> apply_settings(const WindowSpec& spec) {
    ComPtr<ICoreWebView2Settings> settings;
    const HRESULT hr = webview_->get_Settings(settings.put());
    if (FAILED(hr) || !settings) return fail(hresult_text("failed to read web view settings", hr));
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    if (spec.user_agent) {
      if (auto settings2 = settings.query<ICoreWebView2Settings2>()) {
        settings2->put_UserAgent(widen(*spec.user_agent).c_str());
      } else {
        return fail("the installed WebView2 runtime cannot set a user agent");
      }
    }
    if (auto settings4 = settings.query<ICoreWebView2Settings4>()) {
      settings4->put_IsGeneralAutofillEnabled(TRUE);
    }
    if (auto settings5 = settings.query<ICoreWebView2Settings5>()) {
      settings5->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto settings6 = settings.query<ICoreWebView2Settings6>()) {
      settings6->put_IsSwipeNavigationEnabled(FALSE);
    }
#ifdef __ICoreWebView2Settings9_INTERFACE_DEFINED__
    // Pages may mark areas that drag the window (CSS app-region), where offered.
    if (auto settings9 = settings.query<ICoreWebView2Settings9>()) {
      settings9->put_IsNonClientRegionSupportEnabled(TRUE);
    }
#endif
    return {};
  }

  // The engine runs document-creation scripts in every frame; each is in
  // place before the first navigation starts.
  Result<void> add_scripts(const WindowSpec& spec) {
    for (const InitScript& script : spec.init_scripts) {
      bool done = false;
      HRESULT result = E_FAIL;
      auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                           HRESULT, LPCWSTR>([&](HRESULT hr, LPCWSTR) {
        result = hr;
        done = true;
        return S_OK;
      });
      const HRESULT hr =
          webview_->AddScriptToExecuteOnDocumentCreated(widen(script.source).c_str(), added.get());
      if (FAILED(hr)) return fail(hresult_text("failed to add an initialization script", hr));
      if (!wait_for(done)) return fail("the event loop ended while the web view was created");
      if (FAILED(result))
        return fail(hresult_text("failed to add an initialization script", result));
    }
    return {};
  }

  Result<void> add_handlers(const EngineOptions& options) {
    backend::WebViewEvents* events = options.events;
    EventRegistrationToken token{};

    // Top-level navigations and each redirect hop; frames have an event of their own.
    auto navigation = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                              ICoreWebView2NavigationStartingEventArgs*>(
        [events](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          CoText uri;
          if (FAILED(args->get_Uri(uri.put())) || !events->navigation_starting(uri.utf8())) {
            args->put_Cancel(TRUE);
          }
          return S_OK;
        });
    HRESULT hr = webview_->add_NavigationStarting(navigation.get(), &token);

    // Handled without a window: nothing opens and window.open returns null.
    auto new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2NewWindowRequestedEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          args->put_Handled(TRUE);
          return S_OK;
        });
    if (SUCCEEDED(hr)) hr = webview_->add_NewWindowRequested(new_window.get(), &token);

    // The app-local origin, answered by the core without touching network or disk.
    const std::wstring filter = widen(options.local_origin->origin()) + L"/*";
    if (SUCCEEDED(hr)) {
      hr = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    ComPtr<ICoreWebView2Environment> environment = environment_;
    auto local = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2WebResourceRequestedEventArgs*>(
        [events, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          ComPtr<ICoreWebView2WebResourceRequest> request;
          CoText uri;
          if (FAILED(args->get_Request(request.put())) || !request ||
              FAILED(request->get_Uri(uri.put()))) {
            return S_OK;
          }
          const AppLocalResponse answer = events->local_request(uri.utf8());
          std::wstring headers;
          for (const HttpHeader& header : answer.headers) {
            headers += widen(header.name) + L": " + widen(header.value) + L"\n";
          }
          const auto body = ComPtr<IStream>::adopt(
              SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                static_cast<UINT>(answer.body.size())));
          ComPtr<ICoreWebView2WebResourceResponse> response;
          if (SUCCEEDED(environment->CreateWebResourceResponse(
                  body.get(), answer.status, answer.status == 200 ? L"OK" : L"Error",
                  headers.c_str(), response.put()))) {
            args->put_Response(response.get());
          }
          return S_OK;
        });
    if (SUCCEEDED(hr)) hr = webview_->add_WebResourceRequested(local.get(), &token);

    // Messages of the invoke channel, with the page that sent them.
    auto message = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebMessageReceivedEventArgs*>(
        [events](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          CoText source;
          CoText body;
          if (SUCCEEDED(args->get_Source(source.put())) &&
              SUCCEEDED(args->TryGetWebMessageAsString(body.put()))) {
            events->invoke_message(body.utf8(), source.utf8());
          }
          return S_OK;
        });
    if (SUCCEEDED(hr)) hr = webview_->add_WebMessageReceived(message.get(), &token);
    if (FAILED(hr)) return fail(hresult_text("failed to attach the web view's handlers", hr));
    return {};
  }

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
};

}  // namespace

Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options) {
  auto engine = std::make_unique<WebView2Engine>();
  if (auto created = engine->create(options); !created) return std::unexpected(created.error());
  return engine;
}

}  // namespace platform::win32
