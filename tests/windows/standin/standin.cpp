// SPDX-License-Identifier: MIT
// A stand-in for the WebView2 runtime, for tests under Wine only: a
// WebView2Loader.dll whose environment, controller and web view record what
// the shell asks of them and fire engine events from a scenario.
//
//   STANDIN_LOG       file that receives one JSON object per line
//   STANDIN_SCENARIO  JSON file: {"close_during": "environment"|"controller"|"script"|
//                                    "recreation" (of the environment, after the first),
//                     "refuse_recreations": N (environments after the first that fail),
//                     "browser_exit_delay_ms": N, "browser_exit_order": "before" (when
//                       BrowserProcessExited comes; until then new environments fail),
//                     "navigate_to_string_uri": "data" (NavigateToString starts as data:),
//                     "stale_snapshot": true (the first process snapshot names another
//                       process as the main frame's renderer),
//                     "fail_allow_external_drop": true,
//                     "steps": [{"event": ...}, ...]}
//
// Steps run one at a time from the message loop, after the first navigation:
//   navigate {uri, redirects: [uri...], hold_ms, fail}  NavigationStarting, then one per
//                                        redirect hop; the document comes hold_ms later;
//                                        `fail` (a web error status): its load fails
//                                        with the runtime's error page
//   leave_guard {set, answers: [...]}     the page shown asks before it is left
//                                        (beforeunload); the user's answers at its
//                                        dialog, "stay" (the default) or "leave"
//   download {uri, name, completion, frame, partial, bytes, interrupt}  an attachment;
//                                        {downloads: [download...]} raises each in turn
//                                        from one step, before the next step runs
//   files {id}                           logs the files in the user's Downloads folder
//                                        and in the profile
//   frame {uri}                          FrameNavigationStarting
//   external {uri}                       LaunchingExternalUriScheme
//   new_window {uri}                     NewWindowRequested
//   resource {uri}                       WebResourceRequested, when a filter matches
//   message {source, text | json}        WebMessageReceived; "{KEY}" in the text is
//                                        replaced by the channel's key
//   title {title}                        DocumentTitleChanged
//   state                                logs title, focus, bounds of the window
//   resize {width, height}               resizes the shell's window (outer size)
//   close                                WM_CLOSE to the shell's window
//   offline {status, http_status, times} the next `times` http(s) loads complete with
//                                        that web error status (and HTTP status)
//   process_failed {kind}                ProcessFailed; kind 0 (the browser process)
//                                        also ends the environment and its web views
//   certificate_error {uri, status, resource}  a navigation (or a request, "resource": true)
//                                        whose server certificate fails (default status
//                                        CERTIFICATE_IS_INVALID): ServerCertificateErrorDetected
//   auth {uri, proxy, realm, navigate}   BasicAuthenticationRequested for `uri` (a proxy's
//                                        own URI when "proxy"), met by the main frame's
//                                        load of `navigate`, or by a request of the page
//   permission {uri, kind, frame, id}    PermissionRequested by the origin `uri` (a frame's
//                                        when "frame"), kind a COREWEBVIEW2_PERMISSION_KIND
//   notification {uri, title, body, id}  NotificationReceived from the origin `uri`
//   dialog {press, type, gone, in_turn, timeout_ms}  the user at the shell's dialog
//                                        (below); in_turn: one other than the dialog
//                                        last pressed; {answers: [press...]} answers
//                                        that many dialogs so, one after the other
//   wait {for, count, timeout_ms}        holds the steps until `count` more "loaded"
//                                        (successful http(s) loads), "connecting" (loads
//                                        of NavigateToString), "navigate" (Navigate calls)
//                                        or "environment" (environments created)
// The scenario's "offline" object applies from the first load on. Loads from
// NavigateToString report NavigationStarting for about:blank.
// A navigation to a scheme of another program that nobody cancels raises
// LaunchingExternalUriScheme; if nobody cancels that either, "launched" is
// logged: the engine would have handed the URI to another program.
// Where the runtime would show UI of its own because the binding left an
// event to it (its sign-in dialog, its permission prompt, its certificate
// error page with a way through), {"default_ui": NAME} is logged.
// The web view's window carries the engine's own drop target, which logs
// {"event": "engine_drag"} for every drag from another program that reaches it.
#include <objbase.h>
#include <ole2.h>
#include <windows.h>

// clang-format off: the SDK's header needs the declarations above first.
#include "stubs.h"
// clang-format on

#include <wrl/client.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;
using nlohmann::json;

namespace {

// GetAvailableCoreWebView2BrowserVersionString hands this text out as the installed version. Its
// major number, 145, also appears in the default UserAgent of Settings, so a change here leaves
// the two apart unless both are edited.
constexpr wchar_t VERSION[] = L"145.0.3800.47";

// ---- text ----

std::string utf8(const wchar_t* text) {
  // A null pointer becomes an empty string, so callers that must tell null from empty go through
  // text_or_null instead.
  if (!text) return {};
  // With length -1 the count includes the terminating zero: L"abc" gives 4, so the string is made
  // 3 long. The second call then writes 4 bytes, the last one landing on the string's own
  // terminator. A failed conversion gives 0 and an empty result.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  // The length is passed explicitly, so the count has no terminator in it and the string takes it
  // unchanged. Empty input makes the API return 0, which leaves an empty wide string.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Keeps a null argument visible in the log as JSON null, where utf8 alone would make it look like
// an empty string.
json text_or_null(const wchar_t* text) { return text ? json(utf8(text)) : json(nullptr); }

// The loader's documented variable, as this process inherited it.
json runtime_folder_variable() {
  // An environment variable holds at most 32767 characters, so this buffer fits the longest one
  // with its terminator. A result of 0 means unset or empty, and one of 32768 or more means it did
  // not fit; both are logged as null.
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", value, 32768);
  return n > 0 && n < 32768 ? json(utf8(value)) : json(nullptr);
}

// Text handed out through COM belongs to the caller, who frees it with CoTaskMemFree, so it must
// come from CoTaskMemAlloc and not from new. One extra character is allocated and copied for the
// terminator.
HRESULT co_text(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring w = wide(text);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(w.c_str(), w.c_str() + w.size() + 1, *out);
  return S_OK;
}

std::string base64(const std::string& bytes) {
  static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? DIGITS[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// The files in `folder` (and below it when `deep`), as paths relative to it.
json files_in(const std::string& folder, bool deep) {
  json names = json::array();
  std::error_code ec;
  const std::filesystem::path root(wide(folder));
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!deep) it.disable_recursion_pending();
    if (it->is_regular_file(ec)) {
      names.push_back(utf8(std::filesystem::relative(it->path(), root, ec).wstring().c_str()));
    }
  }
  return names;
}

// The user data folder the environments were made for.
std::string& profile_folder() {
  static auto* folder = new std::string;
  return *folder;
}

// Unset and empty look the same to callers: both give an empty string. log() relies on this to
// stay silent without STANDIN_LOG, and scenario() to end up with an empty scenario.
std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// ---- the log: one JSON object per line, flushed at once (the shell may end abruptly) ----

void log(json record) {
  // The file is opened once, on the first record, and stays open for the life of the process.
  // Append mode keeps what is already in it, so a second run with the same path adds lines after
  // the first. If there is no path or the open fails, every later record is dropped.
  static FILE* file = [] {
    const std::wstring path = variable(L"STANDIN_LOG");
    return path.empty() ? nullptr : _wfopen(path.c_str(), L"ab");
  }();
  if (!file) return;
  // Indent -1 gives compact output, and JSON escapes line breaks inside strings, so a record stays
  // on one line. The replace handler swaps invalid UTF-8 for a replacement character; with the
  // default handler dump() would throw on such text.
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fflush(file);
}

// Read once and kept, so changing the file during a run has no effect. A missing file, broken JSON
// (parsing without exceptions gives a discarded value) or a top level that is not an object all
// end as an empty object, which lets callers use find() and value() without checking the type
// first.
const json& scenario() {
  static const json loaded = [] {
    std::ifstream in(std::filesystem::path(variable(L"STANDIN_SCENARIO")));
    json value = in ? json::parse(in, nullptr, false) : json::object();
    return value.is_object() ? value : json::object();
  }();
  return loaded;
}

bool close_during(const char* step) {
  // A close_during that is absent or not a string matches no step, so the close is never triggered
  // by accident.
  const auto found = scenario().find("close_during");
  return found != scenario().end() && found->is_string() && *found == step;
}

}  // namespace

// Stands outside the unnamed namespace, so it has external linkage, unlike the helpers around it.
// The log entry makes a call to an unsupported method show up in the test's output, and the caller
// gets E_NOTIMPL.
HRESULT not_implemented(const char* method) {
  log({{"call", method}, {"not_implemented", true}});
  return E_NOTIMPL;
}

namespace {

// ---- tasks: the engine answers from the message loop, never from inside a call ----

std::deque<std::function<void()>>& tasks() {
  // The deque is allocated and never deleted, so no static destructor takes it away while late
  // code may still touch it. The same pattern is used below for the other containers that hold COM
  // references or callbacks.
  static auto* queue = new std::deque<std::function<void()>>;  // outlives the process's end
  return *queue;
}

LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // One WM_APP message runs one task, as post() queues exactly one message per task. An empty
  // queue or any other message falls through to the default handling.
  if (message != WM_APP || tasks().empty()) return DefWindowProcW(hwnd, message, wparam, lparam);
  // The task leaves the queue before it runs. A task may enter a nested message loop, for example
  // through a handler that shows a modal dialog, and the next WM_APP must then find the following
  // task, not this one again.
  auto task = std::move(tasks().front());
  tasks().pop_front();
  task();
  return 0;
}

void post(std::function<void()> task) {
  // The hidden message-only window is created on the first call and belongs to the thread that
  // made it, so tasks run on that thread's message loop. Being a window message, WM_APP is also
  // dispatched by modal loops, which thread messages without a window would not survive.
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = task_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StandinRuntimeTasks";
    RegisterClassW(&wc);
    return CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                         nullptr);
  }();
  // The task goes in before its message, so the window procedure finds it when the message
  // arrives. Tasks run in the order they were posted, and callers depend on that: Navigate queues
  // its navigation before the first scenario step.
  tasks().push_back(std::move(task));
  PostMessageW(window, WM_APP, 0, 0);
}

// A task after `ms` milliseconds, from the message loop.
void later(UINT ms, std::function<void()> task) {
  static auto* pending = new std::map<UINT_PTR, std::function<void()>>;
  // A timer without a window gets its id from the system, and that id is the key to the task.
  // Storing the task after SetTimer is early enough, because the callback only runs when this
  // thread dispatches messages again.
  const UINT_PTR timer = SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
    // SetTimer repeats, so the timer is killed first to make this a single shot. The entry is then
    // moved out and erased before the call, so that a task which calls later() again can change
    // the map freely.
    KillTimer(nullptr, id);
    auto found = pending->find(id);
    if (found == pending->end()) return;
    auto run = std::move(found->second);
    pending->erase(found);
    run();
  });
  (*pending)[timer] = std::move(task);
}

// The main frame's id, as ICoreWebView2_20::FrameId and the renderer's frame list give it.
constexpr UINT32 MAIN_FRAME_ID = 7;

// The shell's top-level window on this thread (the user's close box).
HWND shell_window() {
  HWND found = nullptr;
  // Enumeration stops at the first visible window without a parent or owner that is not a dialog.
  // If there is none, the result stays null, and user_closes logs that through window_found.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        // Not one of its dialogs (#32770), which are top-level windows too.
        if (!GetParent(hwnd) && IsWindowVisible(hwnd) && std::wstring_view(name) != L"#32770") {
          *reinterpret_cast<HWND*>(out) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void user_closes(HWND hwnd, const char* when) {
  log({{"action", "close"}, {"when", when}, {"window_found", hwnd != nullptr}});
  // Posted, not sent: the window sees WM_CLOSE only when the message loop runs again, after the
  // call that triggered it has returned. That is how a user's click would arrive.
  if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// ---- the network as the scenario has it ----

struct Failure {
  // The three fields work together: while remaining is above 0, each http(s) load in
  // WebView::navigate takes one off and ends with this status and HTTP status. With times 2, two
  // loads get them and the third succeeds.
  int status = 0;       // COREWEBVIEW2_WEB_ERROR_STATUS
  int http_status = 0;  // reported by NavigationCompleted2
  int remaining = 0;
};

Failure& failure() {
  // The starting value comes from the scenario's offline object and is read once, on first use. An
  // offline step later overwrites the whole struct, so what was left of an earlier outage is
  // forgotten.
  static Failure current = [] {
    Failure f;
    const auto found = scenario().find("offline");
    if (found != scenario().end() && found->is_object()) {
      f.status = found->value("status", 0);
      f.http_status = found->value("http_status", 0);
      f.remaining = found->value("times", 0);
    }
    return f;
  }();
  return current;
}

// What wait steps count.
std::map<std::string, int>& counters() {
  // Keys come into being at 0 on first access, so a wait step may name a counter before anything
  // has raised it. The code raises "navigate", "loaded", "connecting" and "environment"; a wait
  // for another name can only end by its timeout.
  static auto* values = new std::map<std::string, int>;
  return *values;
}

std::int64_t now_ms() {
  // Times in the log count from the first call of this function, not from the start of the
  // process. They are good for comparing records with each other and with the deadlines of wait
  // and dialog steps.
  static const ULONGLONG start = GetTickCount64();
  return static_cast<std::int64_t>(GetTickCount64() - start);
}

// ---- COM: one base for every object, QueryInterface answering exactly its chain ----

template <class Stub>
class Com : public Stub {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and the ids listed by the stub are accepted, so a query for an interface
    // outside the chain fails with E_NOINTERFACE. The same pointer answers each accepted id, which
    // works because the interfaces form a single inheritance chain.
    const bool known = iid == IID_IUnknown ||
                       std::ranges::any_of(Stub::IIDS, [&](const IID* i) { return *i == iid; });
    if (!known) return E_NOINTERFACE;
    *out = static_cast<typename Stub::Newest*>(this);
    // The caller owns the pointer it receives and must release it, so the reference is added
    // before returning. On the failing paths the out-pointer is left null and the count unchanged.
    AddRef();
    return S_OK;
  }
  // A plain counter, not an interlocked one: references have to be taken and released on one
  // thread, the one whose message loop runs the tasks.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // Nothing may touch the object after this delete, which is why the count is copied to a local
    // before the test and returned from there.
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1 for the reference that `new` hands to its creator. make() or a raw out-pointer
  // must take that one over; adding another would keep the object alive for good.
  ULONG refs_ = 1;
};

// Takes the reference `new` gave.
template <class T>
ComPtr<T> make(T* created) {
  ComPtr<T> p;
  // Attach stores the pointer without AddRef. Building the ComPtr from the raw pointer would raise
  // the count to 2, and the object would never reach 0.
  p.Attach(created);
  return p;
}

// Writes a plain out-value. A null out-pointer gets E_POINTER, COM's answer
// when "an invalid pointer, usually null, was passed as a parameter".
template <class T, class U>
HRESULT give(T* out, U value) {
  // The cast turns the value into the type the out-pointer asks for, so a C++ bool becomes a BOOL,
  // an int an enum and a size_t a UINT32 without a cast at each getter.
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

// Hands a new reference to the caller.
template <class T, class U>
HRESULT hand_out(U* object, T** out) {
  // A null object is a valid answer: the caller gets null and S_OK, as when get_Response is asked
  // before a response has been set. Otherwise the caller receives a reference of its own and has
  // to release it.
  if (!out) return E_POINTER;
  *out = object;
  if (*out) (*out)->AddRef();
  return S_OK;
}

// ---- events: handlers by event name, fired in the order they were added ----

class Events {
 public:
  HRESULT add(const char* name, IUnknown* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    // One counter serves all events of the object and starts at 1, so a token is not reused for
    // another event or after a removal.
    token->value = ++last_;
    // The handler is kept as IUnknown with a reference of its own. Its real type is lost here, so
    // fire() must be told the same handler interface that the EVENT line for this name declares.
    handlers_[name].push_back({last_, handler});
    log({{"call", std::string("add_") + name}});
    return S_OK;
  }
  HRESULT remove(const char* name, EventRegistrationToken token) {
    // An unknown token removes nothing, and the call still succeeds and is logged.
    std::erase_if(handlers_[name], [&](const auto& h) { return h.first == token.value; });
    log({{"call", std::string("remove_") + name}});
    return S_OK;
  }
  template <class Handler, class... Args>
  void fire(const char* name, Args... args) {
    // The copy also holds references, so a handler that is removed or released while the event is
    // being fired stays alive and still gets its call in this round. A handler added meanwhile is
    // first called at the next event.
    auto copy = handlers_[name];  // a handler may remove itself
    // The cast is unchecked. It is right only when Handler is the interface the handler was
    // registered with; see the EVENT list in WebView.
    for (auto& [token, handler] : copy) static_cast<Handler*>(handler.Get())->Invoke(args...);
  }
  std::size_t count(const char* name) { return handlers_[name].size(); }

 private:
  std::int64_t last_ = 0;
  std::map<std::string, std::vector<std::pair<std::int64_t, ComPtr<IUnknown>>>> handlers_;
};

// The event name is turned into a string and becomes both the key in Events and part of the log
// entry. fire() and count() must spell it the same way: a misspelt name finds no handlers and
// raises no error.
#define EVENT(Name, Handler)                                                                       \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return events_.add(#Name, handler, token);                                                     \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return events_.remove(#Name, token);                                                           \
  }

// ---- event arguments ----

// What a handler decided is read once every handler and deferral is done.
class Outcome {
 public:
  void start(std::function<void()> finish) {
    // To be called exactly once, after the event was fired. Without an open deferral, finish runs
    // inside this call, so the caller may rely on its effects straight afterwards.
    finish_ = std::move(finish);
    release();  // the handlers have run; deferrals taken meanwhile hold it open
  }
  HRESULT defer(ICoreWebView2Deferral** out);
  void release() {
    // pending_ starts at 1 for the handlers themselves. With two deferrals it goes to 3, start()
    // takes it to 2, and the Complete calls to 1 and 0, where finish runs. A deferral completed
    // inside its handler goes 1, 2, 1, so finish still waits for start().
    if (--pending_ != 0 || !finish_) return;
    auto finish = std::move(finish_);
    finish_ = nullptr;  // it may hold the arguments alive
    // Has to stay the last step. The function usually holds the last reference to the arguments,
    // so this Outcome may be deleted when the local goes out of scope on return.
    finish();
  }

 private:
  int pending_ = 1;
  std::function<void()> finish_;
};

// Completing a deferral runs its function once; a second Complete gets ERROR_INVALID_STATE.
// Releasing the object without Complete does not run it, so the event then stays open and its
// outcome is never logged.
class Deferral final : public Com<Stub_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!done_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Moved out and cleared before the call, so that a Complete reached again from within done()
    // finds nothing to run.
    auto done = std::move(done_);
    done_ = nullptr;
    done();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

HRESULT Outcome::defer(ICoreWebView2Deferral** out) {
  if (!out) return E_POINTER;
  ++pending_;
  log({{"call", "GetDeferral"}});
  *out = new Deferral([this] { release(); });
  return S_OK;
}

#define BOOL_PROPERTY(Name, field)                                                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return give(value, field); } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                               \
    field = value;                                                                          \
    return S_OK;                                                                            \
  }

// Carries one NavigationStarting or FrameNavigationStarting to the handlers and brings their
// Cancel back. There is no GetDeferral here, so the decision is final once the event has been
// fired, and the web view may read `cancel` directly after start().
class NavigationArgs final : public Com<Stub_ICoreWebView2NavigationStartingEventArgs>,
                             public Outcome {
 public:
  NavigationArgs(std::string uri, bool redirected, UINT64 id, bool user = true)
      : uri_(std::move(uri)), redirected_(redirected), id_(id), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  // "Navigations initiated via WebView2 APIs are considered as user
  // initiated" (NavigationStartingEventArgs::IsUserInitiated); a page's own
  // navigation says what the scenario says.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(value, user_); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return give(value, redirected_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }
  BOOL_PROPERTY(Cancel, cancel)

  BOOL cancel = FALSE;

 private:
  std::string uri_;
  BOOL redirected_;
  UINT64 id_;
  bool user_;
};

class LaunchArgs final : public Com<Stub_ICoreWebView2LaunchingExternalUriSchemeEventArgs>,
                         public Outcome {
 public:
  explicit LaunchArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override {
    return co_text("https://frame.example", origin);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(value, TRUE); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Cancel, cancel)

  BOOL cancel = FALSE;

 private:
  std::string uri_;
};

class NewWindowArgs final : public Com<Stub_ICoreWebView2NewWindowRequestedEventArgs>,
                            public Outcome {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(value, TRUE); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // The ComPtr takes its own reference, so the window the host supplied stays alive until the
    // outcome has been logged, even if the host lets go of it earlier.
    new_window = window;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Handled, handled)

  BOOL handled = FALSE;
  ComPtr<ICoreWebView2> new_window;

 private:
  std::string uri_;
};

// A download as the runtime runs it: bytes arrive, the state changes
// (ICoreWebView2DownloadOperation, COREWEBVIEW2_DOWNLOAD_STATE).
class DownloadOperation final : public Com<Stub_ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(std::string uri, std::string bytes)
      : data(std::move(bytes)), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    return give(value, static_cast<INT64>(data.size()));
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    return give(value, received);
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return co_text(path, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    return give(value, state);
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    return give(value, reason);
  }
  EVENT(BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler)
  EVENT(StateChanged, ICoreWebView2StateChangedEventHandler)

  void bytes_arrived(std::size_t count) {
    received =
        static_cast<INT64>(std::min(data.size(), static_cast<std::size_t>(received) + count));
    events_.fire<ICoreWebView2BytesReceivedChangedEventHandler>("BytesReceivedChanged", this,
                                                                static_cast<IUnknown*>(nullptr));
  }
  void change_state(COREWEBVIEW2_DOWNLOAD_STATE to, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why) {
    state = to;
    reason = why;
    log({{"event", "download_state"},
         {"uri", uri_},
         {"state", static_cast<int>(to)},
         {"reason", static_cast<int>(why)},
         {"path", path},
         {"watched", events_.count("StateChanged") > 0},
         {"t", now_ms()}});
    events_.fire<ICoreWebView2StateChangedEventHandler>("StateChanged", this,
                                                        static_cast<IUnknown*>(nullptr));
  }

  std::string data;
  std::string path;
  INT64 received = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;

 private:
  std::string uri_;
  Events events_;
};

class DownloadArgs final : public Com<Stub_ICoreWebView2DownloadStartingEventArgs>, public Outcome {
 public:
  DownloadArgs(std::string uri, std::string default_path, std::string data)
      : path(std::move(default_path)),
        operation(make(new DownloadOperation(std::move(uri), std::move(data)))) {
    operation->path = path;
  }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    return hand_out(operation.Get(), out);
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return co_text(path, value);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    path = utf8(value);
    operation->path = path;
    path_set = true;
    log({{"call", "put_ResultFilePath"}, {"value", path}, {"t", now_ms()}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Cancel, cancel)
  BOOL_PROPERTY(Handled, handled)

  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  std::string path;
  bool path_set = false;
  ComPtr<DownloadOperation> operation;
};

class ContentLoadingArgs final : public Com<Stub_ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoadingArgs(UINT64 id, bool error_page) : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    return give(value, error_page_);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }

 private:
  UINT64 id_;
  bool error_page_;
};

class Response final : public Com<Stub_ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string raw_headers)
      : content_(content), status_(status), reason_(std::move(reason)) {
    // "Name: value" lines, as the engine reads the header text.
    std::size_t at = 0;
    while (at < raw_headers.size()) {
      // Each pass takes one line, with or without a carriage return, and the last line needs no
      // line break. "Content-Type: text/html\r\n" becomes the pair "Content-Type" and "text/html".
      // A line without a colon is left out of `headers` but remains in the raw text.
      std::size_t end = raw_headers.find('\n', at);
      if (end == std::string::npos) end = raw_headers.size();
      std::string line = raw_headers.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // Only leading spaces go. For a value that is empty or all spaces, the search gives npos
        // and the erase leaves an empty string.
        value.erase(0, value.find_first_not_of(' '));
        headers.push_back({line.substr(0, colon), value});
      }
      at = end + 1;
    }
    // Moved only now, since the loop above reads from raw_headers.
    raw_ = std::move(raw_headers);
  }

  // Turns the response into its log form. Reading moves the position of the shared stream to its
  // end, so this belongs after the handlers and their deferrals, when the body is complete.
  json record() {
    std::string body;
    if (content_) {
      // Read from the start, as the engine does once the handler is done.
      content_->Seek({}, STREAM_SEEK_SET, nullptr);
      char chunk[65536];
      ULONG got = 0;
      // The loop ends on an error or on a read of 0 bytes. A short read is not the end, because a
      // stream may deliver less than was asked for.
      while (SUCCEEDED(content_->Read(chunk, sizeof(chunk), &got)) && got > 0) {
        body.append(chunk, got);
      }
    }
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    // The body can be any bytes, and JSON strings must be UTF-8, so it is logged as hex: byte 0x4a
    // becomes "4a". The loop variable is unsigned because a negative char would give a negative
    // index.
    for (const unsigned char c : body) {
      hex += HEX[c >> 4];
      hex += HEX[c & 15];
    }
    // has_content separates a response without a stream from one whose stream is empty; both have
    // an empty body_hex.
    return {{"status", status_},  {"reason", reason_}, {"raw_headers", raw_},
            {"headers", headers}, {"body_hex", hex},   {"has_content", content_ != nullptr}};
  }

  std::vector<std::pair<std::string, std::string>> headers;

 private:
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;
  std::string raw_;
};

class Request final : public Com<Stub_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }

 private:
  std::string uri_;
};

class ResourceArgs final : public Com<Stub_ICoreWebView2WebResourceRequestedEventArgs>,
                           public Outcome {
 public:
  ResourceArgs(std::string uri, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind)
      : request_(make(new Request(std::move(uri)))), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return hand_out(request_.Get(), request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return hand_out(response_.Get(), response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Keeps a reference to whatever object the handler passed. A second call replaces the first
    // response, and null takes it back, which response() then reports as null.
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) override {
    return give(c, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  }
  HRESULT STDMETHODCALLTYPE
  get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kinds) override {
    *kinds = kind_;
    return S_OK;
  }

  // Only our own responses can be read back; any other object is a fault.
  json response() {
    if (!response_) return nullptr;
    ComPtr<ICoreWebView2WebResourceResponse> known = response_;
    // Compares addresses instead of casting, because a cast of a foreign object to Response would
    // be undefined. The list holds what CreateWebResourceResponse made, and the extra reference
    // taken there keeps these pointers valid.
    for (Response* r : created()) {
      if (static_cast<ICoreWebView2WebResourceResponse*>(r) == known.Get()) return r->record();
    }
    return "not a response of this environment";
  }
  static std::vector<Response*>& created() {
    static auto* list = new std::vector<Response*>;
    return *list;
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind_;
};

class MessageArgs final : public Com<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, json message)
      : source_(std::move(source)), message_(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return co_text(source_, source); }
  // Both getters log their call, so a test can see which form the host read. For the text hello
  // this one gives the word with its JSON quotes, while TryGetWebMessageAsString gives it bare.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    log({{"call", "get_WebMessageAsJson"}});
    return co_text(message_.dump(), out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    log({{"call", "TryGetWebMessageAsString"}});
    // A message that is not a JSON string has no text form: the caller gets null and E_INVALIDARG
    // and has to fall back on the JSON getter.
    if (!message_.is_string()) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return co_text(message_.get<std::string>(), out);
  }

 private:
  std::string source_;
  json message_;
};

class CompletedArgs final : public Com<Stub_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  CompletedArgs(UINT64 id, int status, int http_status)
      : id_(id), status_(status), http_status_(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    // Success needs both: no web error and an HTTP status below 400. Status 0 with HTTP 404 is a
    // failure although the server answered.
    return give(value, status_ == 0 && http_status_ < 400);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id, id_); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return give(status, status_);
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* status) override {
    // The scenario may leave the HTTP status at 0. That is reported as 200 when the load had no
    // web error and as 0 when it had one, since then there was no answer. A status given by the
    // scenario is passed on unchanged.
    return give(status, http_status_ ? http_status_ : (status_ == 0 ? 200 : 0));
  }

 private:
  UINT64 id_;
  int status_;
  int http_status_;
};

class ProcessFailedArgs final : public Com<Stub_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return give(kind, kind_);
  }

 private:
  int kind_;
};

// ---- what a page asks beyond being shown ----

const char* certificate_action_name(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) {
  switch (action) {
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW:
      return "always_allow";
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL:
      return "cancel";
    default:
      return "default";
  }
}

// The statuses "that indicate a certificate failure" (add_ServerCertificateErrorDetected).
bool certificate_status(int status) {
  return status >= COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT &&
         status <= COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
}

class CertificateArgs final : public Com<Stub_ICoreWebView2ServerCertificateErrorDetectedEventArgs>,
                              public Outcome {
 public:
  CertificateArgs(std::string uri, int status) : uri_(std::move(uri)), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return give(value, status_);
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) override { return co_text(uri_, value); }
  // "The default value is COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT."
  HRESULT STDMETHODCALLTYPE
  get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
    return give(value, action);
  }
  HRESULT STDMETHODCALLTYPE
  put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
    action = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }

  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action =
      COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;

 private:
  std::string uri_;
  int status_;
};

class AuthResponse final : public Com<Stub_ICoreWebView2BasicAuthenticationResponse> {
 public:
  HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* value) override { return co_text(user, value); }
  HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR value) override {
    user = utf8(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* value) override {
    return co_text(password, value);
  }
  HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR value) override {
    password = utf8(value);
    return S_OK;
  }

  std::string user;
  std::string password;
};

class AuthArgs final : public Com<Stub_ICoreWebView2BasicAuthenticationRequestedEventArgs>,
                       public Outcome {
 public:
  AuthArgs(std::string uri, std::string challenge)
      : response(make(new AuthResponse)), uri_(std::move(uri)), challenge_(std::move(challenge)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_text(uri_, value); }
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override {
    return co_text(challenge_, value);
  }
  HRESULT STDMETHODCALLTYPE
  get_Response(ICoreWebView2BasicAuthenticationResponse** value) override {
    return hand_out(response.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Cancel, cancel)

  BOOL cancel = FALSE;
  ComPtr<AuthResponse> response;

 private:
  std::string uri_;
  std::string challenge_;
};

class PermissionArgs final : public Com<Stub_ICoreWebView2PermissionRequestedEventArgs>,
                             public Outcome {
 public:
  PermissionArgs(std::string uri, int kind, bool user)
      : uri_(std::move(uri)), kind_(kind), user_(user) {}
  // "The origin of the web content that requests the permission."
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return co_text(uri_, value); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    return give(value, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(value, user_); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    return give(value, state);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Handled, handled)
  BOOL_PROPERTY(SavesInProfile, saves_in_profile)

  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  // "The permission state set from the PermissionRequested event is saved in
  // the profile by default" (PermissionRequestedEventArgs3::SavesInProfile).
  BOOL saves_in_profile = TRUE;

 private:
  std::string uri_;
  int kind_;
  bool user_;
};

class Notification final : public Com<Stub_ICoreWebView2Notification> {
 public:
  Notification(std::string title, std::string body)
      : title_(std::move(title)), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return co_text(title_, value); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return co_text(body_, value); }

 private:
  std::string title_;
  std::string body_;
};

class NotificationArgs final : public Com<Stub_ICoreWebView2NotificationReceivedEventArgs>,
                               public Outcome {
 public:
  NotificationArgs(std::string origin, std::string title, std::string body)
      : origin_(std::move(origin)),
        notification_(make(new Notification(std::move(title), std::move(body)))) {}
  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override {
    return co_text(origin_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
    return hand_out(notification_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return defer(out); }
  BOOL_PROPERTY(Handled, handled)

  BOOL handled = FALSE;

 private:
  std::string origin_;
  ComPtr<Notification> notification_;
};

// ---- the processes of the environment (ICoreWebView2Environment13) ----

// The main frame's render process: a real process, so that ending it is
// seen (rundll32 running standin_renderer of this DLL, which only waits).
// Started when first needed; nothing else of the shell sees it.
struct Renderer {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

Renderer& renderer() {
  static Renderer current;
  return current;
}

HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&renderer), &module);
  return module;
}

void renderer_exited();

// Looks every 100 ms whether the render process has ended and arms itself again while it runs. The
// wait has timeout 0, so the message loop is never blocked. Without a process the chain simply
// stops.
void watch_renderer() {
  later(100, [] {
    Renderer& r = renderer();
    if (!r.process) return;
    if (WaitForSingleObject(r.process, 0) != WAIT_OBJECT_0) {
      watch_renderer();
      return;
    }
    DWORD code = 0;
    // Exit code and pid are read before the handle is closed and the struct cleared, as both are
    // gone afterwards.
    GetExitCodeProcess(r.process, &code);
    log({{"event", "renderer_exited"}, {"pid", r.pid}, {"exit_code", code}, {"t", now_ms()}});
    CloseHandle(r.process);
    // Cleared before the handlers hear of the exit, so that a later start_renderer starts a new
    // process instead of returning the pid of the dead one.
    r = {};
    renderer_exited();
  });
}

// A process of this DLL that waits until it is ended, as a renderer does.
Renderer start_waiting_process() {
  wchar_t dll[MAX_PATH] = {};
  GetModuleFileNameW(this_module(), dll, MAX_PATH);
  std::wstring command = L"rundll32.exe \"" + std::wstring(dll) + L"\",standin_renderer";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return {};
  }
  CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

DWORD start_renderer() {
  Renderer& r = renderer();
  if (r.process) return r.pid;
  r = start_waiting_process();
  if (!r.process) {
    log({{"event", "renderer_not_started"}, {"error", GetLastError()}});
    return 0;
  }
  log({{"event", "renderer_started"}, {"pid", r.pid}});
  watch_renderer();
  return r.pid;
}

// A process that is no renderer, whose id a stale snapshot names.
Renderer& bystander() {
  static Renderer current;
  return current;
}

DWORD start_bystander() {
  Renderer& b = bystander();
  if (b.process) return b.pid;
  b = start_waiting_process();
  if (!b.process) return 0;
  log({{"event", "bystander_started"}, {"pid", b.pid}});
  return b.pid;
}

// Whether the bystander outlived the run; it goes with the web view.
void end_bystander() {
  Renderer& b = bystander();
  if (!b.process) return;
  const bool alive = WaitForSingleObject(b.process, 0) == WAIT_TIMEOUT;
  log({{"event", "bystander"}, {"pid", b.pid}, {"alive", alive}});
  TerminateProcess(b.process, 0);
  CloseHandle(b.process);
  b = {};
}

class FrameInfo final : public Com<Stub_ICoreWebView2FrameInfo> {
 public:
  FrameInfo(UINT32 id, COREWEBVIEW2_FRAME_KIND kind) : id_(id), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override { return give(id, id_); }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) override {
    return give(kind, kind_);
  }
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** parent) override {
    *parent = nullptr;  // the main frame has none
    return S_OK;
  }

 private:
  UINT32 id_;
  COREWEBVIEW2_FRAME_KIND kind_;
};

// Starts on the first frame and holds its own copy of the list, so iterators do not disturb each
// other. With one frame, HasCurrent is true, MoveNext then answers FALSE, and GetCurrent gives
// E_INVALIDARG from there on.
class FrameIterator final : public Com<Stub_ICoreWebView2FrameInfoCollectionIterator> {
 public:
  explicit FrameIterator(std::vector<ComPtr<ICoreWebView2FrameInfo>> frames)
      : frames_(std::move(frames)) {}
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* value) override {
    return give(value, at_ < frames_.size());
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** value) override {
    if (at_ >= frames_.size()) return E_INVALIDARG;
    return hand_out(frames_[at_].Get(), value);
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* more) override {
    // Stops at the end of the list, so further calls keep answering FALSE and the index never runs
    // past the size.
    if (at_ < frames_.size()) ++at_;
    *more = at_ < frames_.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  std::vector<ComPtr<ICoreWebView2FrameInfo>> frames_;
  std::size_t at_ = 0;
};

class FrameCollection final : public Com<Stub_ICoreWebView2FrameInfoCollection> {
 public:
  explicit FrameCollection(std::vector<ComPtr<ICoreWebView2FrameInfo>> frames)
      : frames_(std::move(frames)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** value) override {
    // `it` gives up its reference on return, and hand_out adds one for the caller, who is then the
    // only owner.
    auto it = make(new FrameIterator(frames_));
    return hand_out(it.Get(), value);
  }

 private:
  std::vector<ComPtr<ICoreWebView2FrameInfo>> frames_;
};

class ProcessInfo final : public Com<Stub_ICoreWebView2ProcessInfo> {
 public:
  ProcessInfo(INT32 pid, COREWEBVIEW2_PROCESS_KIND kind) : pid_(pid), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* value) override { return give(value, pid_); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_PROCESS_KIND* kind) override {
    return give(kind, kind_);
  }

 private:
  INT32 pid_;
  COREWEBVIEW2_PROCESS_KIND kind_;
};

class ProcessExtendedInfo final : public Com<Stub_ICoreWebView2ProcessExtendedInfo> {
 public:
  ProcessExtendedInfo(INT32 pid, COREWEBVIEW2_PROCESS_KIND kind,
                      std::vector<ComPtr<ICoreWebView2FrameInfo>> frames)
      : info_(make(new ProcessInfo(pid, kind))),
        frames_(make(new FrameCollection(std::move(frames)))) {}
  HRESULT STDMETHODCALLTYPE get_ProcessInfo(ICoreWebView2ProcessInfo** value) override {
    return hand_out(info_.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE
  get_AssociatedFrameInfos(ICoreWebView2FrameInfoCollection** value) override {
    return hand_out(frames_.Get(), value);
  }

 private:
  ComPtr<ICoreWebView2ProcessInfo> info_;
  ComPtr<ICoreWebView2FrameInfoCollection> frames_;
};

class ProcessCollection final : public Com<Stub_ICoreWebView2ProcessExtendedInfoCollection> {
 public:
  explicit ProcessCollection(std::vector<ComPtr<ICoreWebView2ProcessExtendedInfo>> items)
      : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override { return give(value, items_.size()); }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ProcessExtendedInfo** value) override {
    // The index counts from 0, so the value of get_Count itself is already out of range.
    if (index >= items_.size()) return E_INVALIDARG;
    return hand_out(items_[index].Get(), value);
  }

 private:
  std::vector<ComPtr<ICoreWebView2ProcessExtendedInfo>> items_;
};

// ---- settings: the runtime's defaults, every write logged ----

class Settings final : public Com<Stub_ICoreWebView2Settings> {
 public:
// The property name is the key into `values`, so each name used with SETTING needs a boolean entry
// there. A missing one would be created as null, and get<bool> would throw.
#define SETTING(Name)                                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    if (!value) return E_POINTER;                              \
    *value = values[#Name].get<bool>();                        \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    values[#Name] = value != FALSE;                            \
    log({{"call", "put_" #Name}, {"value", value != FALSE}});  \
    return S_OK;                                               \
  }
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)
  SETTING(AreBrowserAcceleratorKeysEnabled)
  SETTING(IsPasswordAutosaveEnabled)
  SETTING(IsGeneralAutofillEnabled)
  SETTING(IsPinchZoomEnabled)
  SETTING(IsSwipeNavigationEnabled)
  SETTING(IsReputationCheckingRequired)
  SETTING(IsNonClientRegionSupportEnabled)
#undef SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return co_text(values["UserAgent"].get<std::string>(), value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    values["UserAgent"] = utf8(value);
    log({{"call", "put_UserAgent"}, {"value", utf8(value)}});
    return S_OK;
  }

  // Kept as one JSON object because Navigate copies it whole into its log record. A test can thus
  // see which settings were in force at the moment of a navigation, including those the host never
  // touched.
  json values = {{"IsScriptEnabled", true},
                 {"IsWebMessageEnabled", true},
                 {"AreDefaultScriptDialogsEnabled", true},
                 {"IsStatusBarEnabled", true},
                 {"AreDevToolsEnabled", true},
                 {"AreDefaultContextMenusEnabled", true},
                 {"AreHostObjectsAllowed", true},
                 {"IsZoomControlEnabled", true},
                 {"IsBuiltInErrorPageEnabled", true},
                 {"UserAgent",
                  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                  "Gecko) Chrome/145.0.0.0 Safari/537.36 Edg/145.0.0.0"},
                 {"AreBrowserAcceleratorKeysEnabled", true},
                 {"IsPasswordAutosaveEnabled", false},
                 {"IsGeneralAutofillEnabled", true},
                 {"IsPinchZoomEnabled", true},
                 {"IsSwipeNavigationEnabled", true},
                 {"HiddenPdfToolbarItems", 0},
                 {"IsReputationCheckingRequired", true},
                 {"IsNonClientRegionSupportEnabled", false}};
};

// ---- a download's data on disk, as the runtime writes it ----

bool move_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(wide(to)).parent_path(), ec);
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(ComPtr<DownloadOperation> operation, const json& step)
      : operation_(std::move(operation)),
        chunk_(std::max<std::size_t>(1, operation_->data.size() / step.value("chunks", 4))),
        interrupt_(step.value("interrupt", 0)) {}

  // Data arrives from the start, while the host is still deciding.
  void begin() {
    partial_ = operation_->path + ".partial";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(wide(partial_)).parent_path(), ec);
    log({{"event", "download_partial"}, {"path", partial_}, {"t", now_ms()}});
    arrive();
  }

  void cancel() {
    done_ = true;
    if (!partial_.empty()) DeleteFileW(wide(partial_).c_str());
    operation_->change_state(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                             COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
  }

  // The host let it go on to `operation_->path`.
  void finish() {
    finishing_ = true;
    if (partial_.empty()) {
      // Written at once, as the stand-in always did.
      write(operation_->path, operation_->data, L"wb");
      operation_->bytes_arrived(operation_->data.size());
      saved();
      return;
    }
    if (const std::string moved = operation_->path + ".partial"; moved != partial_) {
      log({{"event", "download_moved"},
           {"from", partial_},
           {"to", moved},
           {"ok", move_file(partial_, moved)}});
      partial_ = moved;
    }
  }

 private:
  // One chunk now, the next one later: all but the last while the host decides.
  void arrive() {
    if (done_) return;
    const std::size_t at = static_cast<std::size_t>(operation_->received);
    const bool last = at + chunk_ >= operation_->data.size();
    if (!last || finishing_) {
      if (interrupt_ && at >= operation_->data.size() / 2) {
        done_ = true;
        operation_->change_state(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                                 static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(interrupt_));
        return;
      }
      write(partial_, operation_->data.substr(at, chunk_), L"ab");
      operation_->bytes_arrived(chunk_);
      if (last) {
        log({{"event", "download_moved"},
             {"from", partial_},
             {"to", operation_->path},
             {"ok", move_file(partial_, operation_->path)}});
        saved();
        return;
      }
    }
    later(150, [self = shared_from_this()] { self->arrive(); });
  }

  void saved() {
    done_ = true;
    log({{"event", "download_saved"}, {"path", operation_->path}});
    operation_->change_state(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                             COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  }

  static void write(const std::string& path, const std::string& bytes, const wchar_t* mode) {
    if (FILE* file = _wfopen(wide(path).c_str(), mode)) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  }

 private:
  ComPtr<DownloadOperation> operation_;
  std::size_t chunk_;
  int interrupt_;
  std::string partial_;
  bool finishing_ = false;
  bool done_ = false;
};

// ---- the web view ----

bool wildcard_match(const std::string& pattern, const std::string& text) {
  // Matches the whole text, not a part of it. Only '*' is special; it stands for any run of
  // characters, including none and including slashes.
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (wildcard_match(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  return !text.empty() && pattern[0] == text[0] &&
         wildcard_match(pattern.substr(1), text.substr(1));
}

// Schemes the engine shows itself; any other is handed to another program.
bool engine_scheme(const std::string& uri) {
  const std::size_t start = std::min(uri.find_first_not_of(" \t\n\r\f"), uri.size());
  std::string scheme = uri.substr(start, uri.find(':', start) - start);
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* own : {"http", "https", "about", "data", "blob", "file", "javascript"}) {
    if (scheme == own) return true;
  }
  return false;
}

class WebView;
ComPtr<WebView>& current_webview();  // the web view that navigated last
void browser_process_gone();         // its browser process failed
void start_steps();

class WebView final : public Com<Stub_ICoreWebView2> {
 public:
  explicit WebView(HWND parent) : parent_(parent), settings_(make(new Settings)) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    return hand_out(settings_.Get(), settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_text(source_, uri); }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    return co_text(title_, title);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    return give(value, FALSE);
  }

  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated_ = true;
    ++counters()["navigate"];
    log({{"call", "Navigate"},
         {"uri", utf8(uri)},
         {"t", now_ms()},
         {"settings", settings_->values},
         {"scripts", scripts_.size()},
         {"filters", filters_},
         {"handlers",
          {{"NavigationStarting", events_.count("NavigationStarting")},
           {"NewWindowRequested", events_.count("NewWindowRequested")},
           {"WebResourceRequested", events_.count("WebResourceRequested")},
           {"WebMessageReceived", events_.count("WebMessageReceived")},
           {"FrameNavigationStarting", events_.count("FrameNavigationStarting")},
           {"NavigationCompleted", events_.count("NavigationCompleted")},
           {"ProcessFailed", events_.count("ProcessFailed")},
           {"LaunchingExternalUriScheme", events_.count("LaunchingExternalUriScheme")},
           {"ContentLoading", events_.count("ContentLoading")},
           {"DownloadStarting", events_.count("DownloadStarting")}}}});
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    const std::string target = utf8(uri);
    post([self = ComPtr<WebView>(this), target] { self->navigate(target, {}, "Navigate"); });
    current_webview() = this;
    start_steps();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    log({{"call", "NavigateToString"}, {"html", utf8(html)}, {"t", now_ms()}});
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // "The origin of the new page is about:blank" (NavigateToString): its
    // NavigationStarting reports that address, with a navigation id of its
    // own, and comes "sometime after" the call (Navigate), here after what
    // the page itself already started.
    // A public report (MicrosoftDocs/edge-developer#1172) saw it start as a
    // data: URI of the string instead: "navigate_to_string_uri": "data".
    const std::string start = scenario().value("navigate_to_string_uri", "about") == "data"
                                  ? "data:text/html;charset=utf-8;base64," + base64(utf8(html))
                                  : "about:blank";
    later(100,
          [self = ComPtr<WebView>(this), start] { self->navigate(start, {}, "NavigateToString"); });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    const std::size_t index = scripts_.size();
    scripts_.push_back(text);
    log({{"call", "AddScriptToExecuteOnDocumentCreated"},
         {"index", index},
         {"script", text},
         {"navigated", navigated_}});
    if (const auto key = text.find("const KEY = \""); key != std::string::npos) {
      const std::size_t start = key + 13;
      invoke_key_ = text.substr(start, text.find('"', start) - start);
    }
    if (close_during("script") && index == 0) user_closes(parent_, "script");
    if (handler) {
      post([h = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler),
            index] { h->Invoke(S_OK, (L"script" + std::to_wstring(index)).c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    log({{"call", "RemoveScriptToExecuteOnDocumentCreated"}, {"id", utf8(id)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log({{"call", "Reload"}, {"t", now_ms()}});
    return closed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
  }
  // The main frame's id (ICoreWebView2_20::FrameId), as the renderer's
  // frame list names it.
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override { return give(id, MAIN_FRAME_ID); }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    log({{"call", "ExecuteScript"},
         {"script", utf8(script)},
         {"closed", closed},
         {"lands_in", coming_ ? "next document" : "current document"},
         {"document", source_}});
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (handler) {
      post([h = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>(handler)] {
        h->Invoke(S_OK, L"null");
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    log({{"call", "PostWebMessageAsJson"}, {"message", utf8(message)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    log({{"call", "PostWebMessageAsString"}, {"message", utf8(message)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    filters_.push_back({{"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    log({{"call", "AddWebResourceRequestedFilter"},
         {"uri", utf8(uri)},
         {"context", static_cast<int>(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    filters_.push_back({{"uri", utf8(uri)},
                        {"context", static_cast<int>(context)},
                        {"source_kinds", static_cast<int>(kinds)}});
    log({{"call", "AddWebResourceRequestedFilterWithRequestSourceKinds"},
         {"uri", utf8(uri)},
         {"context", static_cast<int>(context)},
         {"source_kinds", static_cast<int>(kinds)}});
    return S_OK;
  }

  EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
  EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler)
  EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler)
  EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler)
  EVENT(NotificationReceived, ICoreWebView2NotificationReceivedEventHandler)

  bool closed = false;

  void run(const json& step) {
    const std::string event = step.value("event", "");
    const std::string uri = step.value("uri", "");
    if (closed && event != "state") {
      log({{"step", event}, {"skipped", "the controller is closed"}});
    } else if (event == "navigate") {
      next_hold_ms_ = step.value("hold_ms", 0);
      next_fail_ = step.value("fail", 0);
      navigate(uri, step.value("redirects", std::vector<std::string>{}), "step",
               step.value("user_initiated", true));
    } else if (event == "download" && step.contains("downloads")) {
      // A page that starts several downloads together: every DownloadStarting
      // is raised, and deferred by whoever defers it, before the next step.
      for (json one : step["downloads"]) {
        one["event"] = "download";
        run(one);
      }
    } else if (event == "download" && step.value("frame", false)) {
      // A frame's navigation whose response is an attachment.
      auto args = make(
          new NavigationArgs(uri, false, ++navigation_id_, step.value("user_initiated", true)));
      events_.fire<ICoreWebView2NavigationStartingEventHandler>("FrameNavigationStarting", this,
                                                                args.Get());
      args->start([] {});
      log({{"step", "frame"}, {"uri", uri}, {"cancel", args->cancel != FALSE}});
      if (!args->cancel) start_download(0, uri, "frame", step);
    } else if (event == "download") {
      navigate(uri, {}, "step", step.value("user_initiated", true), step);
    } else if (event == "unresponsive") {
      const bool reporting = now_ms() < hung_until_;
      hung_until_ = now_ms() + step.value("for_ms", 20000);
      log({{"step", "unresponsive"}, {"for_ms", step.value("for_ms", 20000)}, {"t", now_ms()}});
      if (!reporting) report_unresponsive();
    } else if (event == "frame") {
      auto args = make(
          new NavigationArgs(uri, false, ++navigation_id_, step.value("user_initiated", true)));
      events_.fire<ICoreWebView2NavigationStartingEventHandler>("FrameNavigationStarting", this,
                                                                args.Get());
      args->start([this, args, uri, step] {
        json record = {{"step", "frame"}, {"uri", uri}, {"cancel", args->cancel != FALSE}};
        log(record);
        if (!args->cancel && !engine_scheme(uri)) launch(uri);
      });
    } else if (event == "external") {
      launch(uri);
    } else if (event == "new_window") {
      auto args = make(new NewWindowArgs(uri));
      events_.fire<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", this,
                                                                args.Get());
      args->start([args, uri] {
        log({{"step", "new_window"},
             {"uri", uri},
             {"handled", args->handled != FALSE},
             {"new_window", args->new_window != nullptr},
             // Unhandled and without a window of the host's, the engine opens a pop-up.
             {"popup", !args->handled && !args->new_window}});
      });
    } else if (event == "resource") {
      resource(uri, step.value("source", "main"));
    } else if (event == "message") {
      json message = step.contains("json") ? step["json"] : json(step.value("text", ""));
      if (message.is_string()) {
        std::string text = message.get<std::string>();
        for (std::size_t at = text.find("{KEY}"); at != std::string::npos;
             at = text.find("{KEY}", at)) {
          text.replace(at, 5, invoke_key_);
        }
        message = text;
      }
      auto args = make(new MessageArgs(step.value("source", source_), message));
      log({{"step", "message"}, {"id", step.value("id", "")}, {"phase", "before"}});
      events_.fire<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", this,
                                                                args.Get());
      log({{"step", "message"}, {"id", step.value("id", "")}, {"phase", "after"}});
    } else if (event == "title") {
      title_ = step.value("title", "");
      events_.fire<ICoreWebView2DocumentTitleChangedEventHandler>("DocumentTitleChanged", this,
                                                                  static_cast<IUnknown*>(nullptr));
      log({{"step", "title"}, {"page_title", title_}, {"window", window_state()}});
    } else if (event == "state") {
      log({{"step", "state"}, {"window", window_state()}});
    } else if (event == "files") {
      log({{"step", "files"},
           {"id", step.value("id", "")},
           {"downloads", files_in(utf8(variable(L"USERPROFILE").c_str()) + "\\Downloads", false)},
           {"profile", files_in(profile_folder(), true)},
           {"t", now_ms()}});
    } else if (event == "resize") {
      // The user drags the frame: the window's outer size changes.
      SetWindowPos(parent_, nullptr, 0, 0, step.value("width", 800), step.value("height", 600),
                   SWP_NOMOVE | SWP_NOZORDER);
      log({{"step", "resize"}, {"window", window_state()}});
    } else if (event == "close") {
      user_closes(parent_, "step");
    } else if (event == "offline") {
      failure() = {step.value("status", 0), step.value("http_status", 0), step.value("times", 0)};
      log({{"step", "offline"}, {"status", failure().status}, {"times", failure().remaining}});
    } else if (event == "process_failed") {
      const int kind = step.value("kind", 1);
      log({{"step", "process_failed"}, {"kind", kind}, {"t", now_ms()}});
      // The browser process takes every web view of its environment along.
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        closed = true;
        browser_process_gone();
      }
      auto args = make(new ProcessFailedArgs(kind));
      events_.fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", this, args.Get());
    } else if (event == "certificate_error") {
      const int status = step.value("status", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
      if (step.value("resource", false)) {
        certificate_failure(0, uri, "resource", status);
      } else {
        next_certificate_ = status;
        navigate(uri, {}, "step", step.value("user_initiated", true));
      }
    } else if (event == "auth") {
      // A challenge met by the main frame's load of "navigate", or by a
      // request of the page shown (a frame's, a sub-resource's).
      const std::string page = step.value("navigate", "");
      if (page.empty()) {
        authenticate(0, "", "request", step);
      } else {
        next_challenge_ = step;
        navigate(page, {}, "step", step.value("user_initiated", true));
      }
    } else if (event == "leave_guard") {
      guard_ = step.value("set", true);
      guard_answers_.clear();
      for (const auto& answer : step.value("answers", std::vector<std::string>{})) {
        guard_answers_.push_back(answer);
      }
      log({{"step", "leave_guard"}, {"set", guard_}, {"document", source_}});
    } else if (event == "permission") {
      request_permission(step);
    } else if (event == "notification") {
      notify(step);
    } else {
      log({{"step", event}, {"error", "unknown step"}});
    }
  }

  json window_state() {
    wchar_t text[512] = {};
    GetWindowTextW(parent_, text, 512);
    RECT client{};
    GetClientRect(parent_, &client);
    return {{"title", utf8(text)},
            {"is_window", IsWindow(parent_) != FALSE},
            {"focus", GetFocus() == child     ? "web view"
                      : GetFocus() == parent_ ? "window"
                                              : "other"},
            {"client", {client.right, client.bottom}},
            {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
            {"lines", shown_lines()}};
  }

  // The texts of the window's own visible static controls (a line above the
  // web view), the engine's child window left out.
  json shown_lines() {
    std::pair<json, HWND> found{json::array(), child};
    EnumChildWindows(
        parent_,
        [](HWND hwnd, LPARAM out) {
          auto& [lines, engine] = *reinterpret_cast<std::pair<json, HWND>*>(out);
          wchar_t name[32] = {};
          wchar_t text[512] = {};
          GetClassNameW(hwnd, name, 32);
          if (hwnd != engine && IsWindowVisible(hwnd) && _wcsicmp(name, L"Static") == 0 &&
              GetWindowTextW(hwnd, text, 512) > 0) {
            lines.push_back(utf8(text));
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.first;
  }

  // A top-level navigation and its redirect hops, stopped by the first cancel.
  // `download`, when an object, is the attachment the response turns out to be.
  void navigate(const std::string& uri, std::vector<std::string> redirects, const char* how,
                bool user = true, const json& download = nullptr) {
    const UINT64 id = ++navigation_id_;
    const int certificate = std::exchange(next_certificate_, 0);
    const json challenge = std::exchange(next_challenge_, nullptr);
    const int hold = std::exchange(next_hold_ms_, 0);
    const int fail = std::exchange(next_fail_, 0);
    if (guard_) {
      // The page's beforeunload runs before NavigationStarting (WebView2Feedback
      // #635); with default script dialogs the runtime asks the user itself and
      // raises nothing. Staying ends the navigation before it starts.
      const std::string answer = guard_answers_.empty() ? "stay" : guard_answers_.front();
      if (!guard_answers_.empty()) guard_answers_.erase(guard_answers_.begin());
      const bool own_dialog = settings_->values["AreDefaultScriptDialogsEnabled"].get<bool>();
      log({{"event", "beforeunload"},
           {"uri", uri},
           {"how", how},
           {"dialog", own_dialog ? "runtime" : "ScriptDialogOpening (not modelled)"},
           {"answer", answer},
           {"t", now_ms()}});
      if (answer != "leave") return;
    }
    if (fail) failing_[id] = fail;
    std::vector<std::string> hops{uri};
    hops.insert(hops.end(), redirects.begin(), redirects.end());
    json outcomes = json::array();
    bool cancelled = false;
    for (std::size_t i = 0; i < hops.size() && !cancelled; ++i) {
      auto args = make(new NavigationArgs(hops[i], i > 0, id, user));
      events_.fire<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting", this,
                                                                args.Get());
      args->start([] {});  // NavigationStarting has no deferral
      cancelled = args->cancel != FALSE;
      outcomes.push_back({{"uri", hops[i]}, {"redirected", i > 0}, {"cancel", cancelled}});
    }
    log({{"step", "navigate"}, {"how", how}, {"uri", uri}, {"id", id}, {"hops", outcomes}});
    const std::string target = hops.back();
    if (cancelled) {
      // "A cancelled navigation will fire a NavigationCompleted event with a
      // WebErrorStatus of COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED"
      // (NavigationStartingEventArgs::Cancel); the page stays.
      complete(id, target, how, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
      return;
    }
    if (!engine_scheme(target)) {
      // "The NavigationStarting and NavigationCompleted events will be raised
      // ... with IsSuccess FALSE and WebErrorStatus ConnectionAborted
      // regardless of whether the host sets Cancel"; no ContentLoading
      // (add_LaunchingExternalUriScheme). The page stays.
      launch(target, [self = ComPtr<WebView>(this), id, target, how] {
        self->complete(id, target, how, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
      });
      return;
    }
    if (download.is_object()) {
      start_download(id, target, how, download);
      return;
    }
    if (challenge.is_object()) {
      authenticate(id, target, how, challenge);
      return;
    }
    if (hold > 0) {
      // The new document comes `hold` ms after NavigationStarting; a script
      // run meanwhile "runs in the new document when loading it" (ExecuteScript).
      coming_ = id;
      later(static_cast<UINT>(hold), [self = ComPtr<WebView>(this), id, target, how, certificate] {
        self->coming_ = 0;
        self->load(id, target, how, certificate);
      });
      return;
    }
    load(id, target, how, certificate);
  }

  // The response of a navigation that goes ahead: a document, or an error page.
  void load(UINT64 id, const std::string& target, const char* how, int certificate) {
    int status = certificate;
    int http_status = 0;
    const bool network = target.starts_with("https:") || target.starts_with("http:");
    if (const auto failing = failing_.find(id); failing != failing_.end()) {
      if (!status) status = failing->second;
      failing_.erase(failing);
    }
    if (network && !status && failure().remaining > 0) {
      --failure().remaining;
      status = failure().status;
      http_status = failure().http_status;
    }
    if (network && certificate_status(status)) {
      certificate_failure(id, target, how, status);
      return;
    }
    const bool success = status == 0 && http_status < 400;
    source_ = target;
    if (network && success) ++counters()["loaded"];
    if (std::string_view(how) == "NavigateToString") ++counters()["connecting"];
    // "ContentLoading triggers before any content is loaded ... follows
    // NavigationStarting and precedes NavigationCompleted"; a failed load
    // shows the engine's error page ("IsErrorPage: TRUE if the loaded content
    // is an error page").
    auto loading = make(new ContentLoadingArgs(id, status != 0));
    entered(how, target);
    log({{"event", "ContentLoading"}, {"id", id}, {"uri", target}, {"error_page", status != 0}});
    events_.fire<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", this, loading.Get());
    complete(id, target, how, status, http_status);
  }

  void complete(UINT64 id, const std::string& uri, const char* how, int status, int http_status) {
    // The same rule as in CompletedArgs::get_IsSuccess. The two must agree, or the log would
    // contradict what the handlers are told.
    const bool success = status == 0 && http_status < 400;
    log({{"event", "NavigationCompleted"},
         {"how", how},
         {"id", id},
         {"uri", uri},
         {"success", success},
         {"status", status},
         {"http_status", http_status},
         {"t", now_ms()}});
    auto completed = make(new CompletedArgs(id, status, http_status));
    events_.fire<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted", this,
                                                               completed.Get());
  }

  // The response of a navigation is an attachment. DownloadStarting "is
  // raised when a download has begun"; the navigation ends unsuccessful with
  // CONNECTION_ABORTED and HTTP status 0 (WebView2Feedback #5172, #4417),
  // whose order is not documented: #4417 saw the completion first, so the
  // scenario says which ("completion": "before" or "after"). The page stays.
  // The file is "saved to the default path after the event completes"
  // unless cancelled (add_DownloadStarting), and not before. The event
  // blocks "the default download dialog, but not ... the progress of the
  // download": with "partial", data arrives while the handlers' deferral is
  // open, into a file beside the path they left (".partial"), which goes
  // along when the path changes; "bytes" is its size, "interrupt" a
  // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON it ends with half way.
  void start_download(UINT64 id, const std::string& uri, const char* how, const json& step) {
    // A frame's navigation (id 0) has no top-level completion.
    const bool completion_first = step.value("completion", "after") == "before";
    if (completion_first && id != 0) {
      complete(id, uri, how, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    }
    const std::string name = step.value("name", "download.bin");
    const std::string default_path =
        utf8(variable(L"USERPROFILE").c_str()) + "\\Downloads\\" + name;
    std::string data = "downloaded from " + uri;
    data.resize(std::max<std::size_t>(data.size(), step.value("bytes", 0)), '.');
    auto args = make(new DownloadArgs(uri, default_path, std::move(data)));
    log({{"event", "DownloadStarting"}, {"phase", "raised"}, {"uri", uri}, {"t", now_ms()}});
    events_.fire<ICoreWebView2DownloadStartingEventHandler>("DownloadStarting", this, args.Get());
    auto transfer = std::make_shared<Transfer>(args->operation, step);
    if (step.value("partial", false) && !args->cancel) transfer->begin();
    args->start([args, uri, transfer] {
      log({{"event", "DownloadStarting"},
           {"phase", "done"},
           {"uri", uri},
           {"cancel", args->cancel != FALSE},
           {"handled", args->handled != FALSE},
           {"path", args->path},
           {"path_set", args->path_set},
           {"t", now_ms()}});
      if (args->cancel) {
        transfer->cancel();
        return;
      }
      if (!args->handled) log({{"default_ui", "download_flyout"}, {"uri", uri}});
      transfer->finish();
    });
    if (!completion_first && id != 0) {
      complete(id, uri, how, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
    }
  }

  // The engine asks before it hands a URI to another program; `then` runs
  // once the handlers (and their deferrals) are done.
  void launch(const std::string& uri, std::function<void()> then = nullptr) {
    auto args = make(new LaunchArgs(uri));
    events_.fire<ICoreWebView2LaunchingExternalUriSchemeEventHandler>("LaunchingExternalUriScheme",
                                                                      this, args.Get());
    // `then` runs whether or not the host cancelled, as a navigation has to be completed in both
    // cases. "launched" is logged before it, so it precedes the completion in the log.
    args->start([args, uri, then] {
      log({{"event", "LaunchingExternalUriScheme"},
           {"uri", uri},
           {"cancel", args->cancel != FALSE}});
      if (!args->cancel) log({{"launched", uri}});
      if (then) then();
    });
  }

  // Which filters see a request depends on where it comes from: the old
  // AddWebResourceRequestedFilter raises the event "only for the main frame
  // and its same-origin iframes"; a filter with request source kinds sees
  // DOCUMENT ("main page including dedicated workers, iframes and main script
  // for shared workers"), SHARED_WORKER and SERVICE_WORKER requests as its
  // mask says (COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS).
  void resource(const std::string& uri, const std::string& source) {
    const bool old_sees = source == "main" || source == "same_origin_frame";
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind =
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    if (source == "shared_worker")
      kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    if (source == "service_worker")
      kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    const bool filtered = std::ranges::any_of(filters_, [&](const json& filter) {
      if (!wildcard_match(filter["uri"].get<std::string>(), uri)) return false;
      if (!filter.contains("source_kinds")) return old_sees;
      return (filter["source_kinds"].get<std::uint32_t>() & static_cast<std::uint32_t>(kind)) != 0;
    });
    if (!filtered) {
      log({{"step", "resource"}, {"uri", uri}, {"source", source}, {"filtered", false}});
      return;
    }
    auto args = make(new ResourceArgs(uri, kind));
    events_.fire<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested", this,
                                                                args.Get());
    args->start([args, uri, source] {
      log({{"step", "resource"},
           {"uri", uri},
           {"source", source},
           {"filtered", true},
           {"response", args->response()}});
    });
  }

  // "WebView2 before raising ServerCertificateErrorDetected raises a
  // NavigationCompleted event with IsSuccess as FALSE" and a certificate
  // status; unhandled (Action DEFAULT), it shows "the default TLS interstitial
  // error page" for navigations, whose way through is the user's, and cancels
  // other requests; ALWAYS_ALLOW goes on with the certificate
  // (add_ServerCertificateErrorDetected, COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION).
  // `id` 0: a request that is no navigation.
  void certificate_failure(UINT64 id, const std::string& uri, const char* how, int status) {
    if (id != 0) complete(id, uri, how, status, 0);
    auto args = make(new CertificateArgs(uri, status));
    events_.fire<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
        "ServerCertificateErrorDetected", this, args.Get());
    args->start([self = ComPtr<WebView>(this), args, id, uri] {
      log({{"event", "ServerCertificateErrorDetected"},
           {"uri", uri},
           {"navigation", id != 0},
           {"action", certificate_action_name(args->action)},
           {"t", now_ms()}});
      if (args->action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW) {
        log({{"certificate_allowed", uri}});
        if (id != 0) self->show_document(id, uri, false);
      } else if (args->action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT && id != 0) {
        log({{"default_ui", "tls_interstitial"}, {"uri", uri}});
        self->show_document(id, uri, true);
      }
    });
  }

  // A new document, an error page too, is an entry of the history, after the
  // one shown; going back shows an entry again.
  void entered(const char* how, const std::string& uri) {
    guard_ = false;
    guard_answers_.clear();
    if (std::string_view(how) == "GoBack") return;
    if (history_at_ + 1 < history_.size()) history_.resize(history_at_ + 1);
    history_.push_back(uri);
    history_at_ = history_.size() - 1;
  }

  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    return give(value, !history_.empty() && history_at_ > 0);
  }
  // "Navigates the WebView to the previous page in the navigation history";
  // its NavigationStarting is of NavigationKind BACK_OR_FORWARD.
  HRESULT STDMETHODCALLTYPE GoBack() override {
    const bool can = !history_.empty() && history_at_ > 0;
    log({{"call", "GoBack"},
         {"can_go_back", can},
         {"to", can ? history_[history_at_ - 1] : ""},
         {"t", now_ms()}});
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!can) return S_OK;
    const std::string target = history_[--history_at_];
    post([self = ComPtr<WebView>(this), target] { self->navigate(target, {}, "GoBack"); });
    return S_OK;
  }

  // The DevTools protocol's Runtime.evaluate of a fetch() of an address: it
  // answers as a load would, failing while the scenario's network fails.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    const std::string name = utf8(method);
    const std::string params = utf8(parameters);
    json parsed = json::parse(params, nullptr, false);
    const bool evaluate = name == "Runtime.evaluate" && parsed.is_object();
    const std::string expression = evaluate ? parsed.value("expression", "") : "";
    const bool fetch = expression.starts_with("fetch(");
    bool answered = fetch;
    if (fetch && failure().remaining > 0) {
      --failure().remaining;
      answered = false;
    }
    log({{"call", "CallDevToolsProtocolMethod"},
         {"method", name},
         {"params", parsed},
         {"document", source_},
         {"fetch_answered", answered},
         {"t", now_ms()}});
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!fetch || !parsed.value("awaitPromise", false)) return E_INVALIDARG;
    if (handler) {
      const std::wstring result =
          wide(json{{"result", {{"type", "boolean"}, {"value", answered}}}}.dump());
      post([h = ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(handler), result] {
        h->Invoke(S_OK, result.c_str());
      });
    }
    return S_OK;
  }

  void show_document(UINT64 id, const std::string& uri, bool error_page) {
    entered("step", uri);
    source_ = uri;
    auto loading = make(new ContentLoadingArgs(id, error_page));
    log({{"event", "ContentLoading"}, {"id", id}, {"uri", uri}, {"error_page", error_page}});
    events_.fire<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", this, loading.Get());
  }

  // A server's challenge. For a navigation: "NavigationStarting,
  // ContentLoading, BasicAuthenticationRequested, DOMContentLoaded,
  // NavigationCompleted" (Basic authentication for WebView2 apps), and the
  // "initial navigation to a login site will always return"
  // VALID_AUTHENTICATION_CREDENTIALS_REQUIRED with HTTP status 401
  // (COREWEBVIEW2_WEB_ERROR_STATUS). "For proxy authentication requests" the
  // URI "will be the URI of the proxy server". A handler that neither
  // cancels nor gives a user name or password gets "the default
  // authentication challenge dialog prompt" (add_BasicAuthenticationRequested).
  // `id` 0: a request of the page shown.
  void authenticate(UINT64 id, const std::string& target, const char* how, const json& step) {
    const bool proxy = step.value("proxy", false);
    const std::string asked = step.value("uri", target);
    const std::string challenge = "Basic realm=\"" + step.value("realm", "Staff only") + "\"";
    if (id != 0) show_document(id, target, false);  // the server's refusal, until credentials come
    auto args = make(new AuthArgs(asked, challenge));
    log({{"event", "BasicAuthenticationRequested"},
         {"phase", "raised"},
         {"uri", asked},
         {"proxy", proxy},
         {"navigation", id != 0},
         {"t", now_ms()}});
    events_.fire<ICoreWebView2BasicAuthenticationRequestedEventHandler>(
        "BasicAuthenticationRequested", this, args.Get());
    args->start([self = ComPtr<WebView>(this), args, id, target, how, asked, proxy] {
      const AuthResponse& response = *args->response.Get();
      const bool given = !args->cancel && (!response.user.empty() || !response.password.empty());
      log({{"event", "BasicAuthenticationRequested"},
           {"phase", "done"},
           {"uri", asked},
           {"proxy", proxy},
           {"cancel", args->cancel != FALSE},
           {"user", response.user},
           {"password", response.password},
           {"t", now_ms()}});
      if (!args->cancel && !given) log({{"default_ui", "sign_in_dialog"}, {"uri", asked}});
      if (id == 0) return;
      if (given) self->show_document(id, target, false);
      self->complete(id, target, how,
                     COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, 401);
    });
  }

  // A page asks for a permission; a frame's request raises this event with
  // the frame's own origin (ICoreWebView2Frame3::add_PermissionRequested:
  // "Both these events will be raised in the case of an iframe requesting
  // permission"). Left at STATE_DEFAULT, "the default browser behavior is
  // used, which normally prompt users", except for notifications: "no
  // browser permission prompt will be shown for notification requests"
  // (COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS), they are denied.
  void request_permission(const json& step) {
    const std::string origin = step.value("uri", "");
    const int kind = step.value("kind", 0);
    auto args = make(new PermissionArgs(origin, kind, step.value("user_initiated", true)));
    events_.fire<ICoreWebView2PermissionRequestedEventHandler>("PermissionRequested", this,
                                                               args.Get());
    args->start([args, origin, kind, step] {
      static const char* const STATES[] = {"default", "allow", "deny"};
      const char* state = args->state >= 0 && args->state <= 2 ? STATES[args->state] : "?";
      log({{"event", "PermissionRequested"},
           {"id", step.value("id", "")},
           {"uri", origin},
           {"kind", kind},
           {"frame", step.value("frame", false)},
           {"state", state},
           {"saves_in_profile", args->saves_in_profile != FALSE},
           {"t", now_ms()}});
      if (args->state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT &&
          kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
        log({{"default_ui", "permission_prompt"}, {"uri", origin}, {"kind", kind}});
      }
    });
  }

  // A non-persistent notification of a page allowed to show them. Unhandled,
  // "WebView will display the default notification UI"; handled, the host
  // shows it or not (ICoreWebView2NotificationReceivedEventArgs::Handled).
  void notify(const json& step) {
    const std::string origin = step.value("uri", "");
    auto args = make(
        new NotificationArgs(origin, step.value("title", "Build done"), step.value("body", "")));
    events_.fire<ICoreWebView2NotificationReceivedEventHandler>("NotificationReceived", this,
                                                                args.Get());
    args->start([args, origin, step] {
      log({{"event", "NotificationReceived"},
           {"id", step.value("id", "")},
           {"uri", origin},
           {"handled", args->handled != FALSE},
           {"shown_by_runtime", args->handled == FALSE},
           {"t", now_ms()}});
    });
  }

  // The main frame's renderer does not answer until `until_ms`. "The
  // ProcessFailed event will continue to be raised every few seconds until
  // the renderer process has become responsive again"
  // (RENDER_PROCESS_UNRESPONSIVE): here every UNRESPONSIVE_PERIOD_MS.
  void report_unresponsive() {
    if (closed || now_ms() >= hung_until_) return;
    log({{"event", "ProcessFailed"}, {"kind", 2}, {"t", now_ms()}});
    auto args =
        make(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE));
    events_.fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", this, args.Get());
    later(UNRESPONSIVE_PERIOD_MS, [self = ComPtr<WebView>(this)] { self->report_unresponsive(); });
  }

 public:
  static constexpr UINT UNRESPONSIVE_PERIOD_MS = 5000;

  // The main frame's render process ended: its hang ends with it, and "a new
  // render process is created automatically" (RENDER_PROCESS_EXITED).
  void render_process_exited() {
    // With the end of the hang at 0, a report that is still on its timer finds the time passed and
    // stops. This comes before the closed test, so it holds for a closed view too.
    hung_until_ = 0;
    if (closed) return;
    log({{"event", "ProcessFailed"}, {"kind", 1}, {"t", now_ms()}});
    auto args = make(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
    events_.fire<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", this, args.Get());
  }

 private:
  std::int64_t hung_until_ = 0;

 public:
  HWND child = nullptr;
  RECT bounds{};

 private:
  HWND parent_;
  ComPtr<Settings> settings_;
  Events events_;
  std::vector<std::string> scripts_;
  json filters_ = json::array();
  std::string source_;
  std::string title_;
  std::string invoke_key_;
  bool navigated_ = false;
  UINT64 navigation_id_ = 0;
  int next_certificate_ = 0;  // the next navigation's server certificate fails so
  int next_hold_ms_ = 0;      // the next navigation's document comes this much later
  UINT64 coming_ = 0;         // a navigation started whose document has not come yet
  json next_challenge_;       // the next navigation's server asks for credentials so
  // The next navigation's load fails with this web error status; the
  // navigations whose loads fail so.
  int next_fail_ = 0;
  std::map<UINT64, int> failing_;
  std::vector<std::string> history_;
  std::size_t history_at_ = 0;
  bool guard_ = false;  // the page shown asks before it is left
  std::vector<std::string> guard_answers_;
};

// ---- the scenario's steps, one at a time, for whichever web view is current ----

ComPtr<WebView>& current_webview() {
  static auto* current = new ComPtr<WebView>;
  return *current;
}

std::deque<json>& steps() {
  static auto* queue = new std::deque<json>;
  return *queue;
}

void next_step();

// A single instance is enough, since the next step is not posted until the wait has ended.
struct Wait {
  std::string what;
  int until = 0;
  std::int64_t deadline = 0;
};

Wait& waiting() {
  static Wait wait;
  return wait;
}

void CALLBACK wait_tick(HWND, UINT, UINT_PTR timer, DWORD) {
  const Wait& wait = waiting();
  const bool done = counters()[wait.what] >= wait.until;
  // Reaching the deadline ends the wait as well. The record then says done false and the scenario
  // continues, so the test has to look at that field.
  if (!done && now_ms() < wait.deadline) return;
  KillTimer(nullptr, timer);
  log({{"step", "wait"}, {"for", wait.what}, {"done", done}, {"t", now_ms()}});
  post(next_step);
}

void renderer_exited() {
  // The exit is reported to the web view that navigated last, and to nobody if no view has
  // navigated yet.
  if (current_webview()) current_webview()->render_process_exited();
}

// ---- the user at a dialog of the shell (a dialog window of this thread) ----

// The dialog windows of the shell's thread that show, in the system's order.
std::vector<HWND> shell_dialogs() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (IsWindowVisible(hwnd) && std::wstring_view(name) == L"#32770") {
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The first dialog that shows, other than `answered`.
HWND shell_dialog(HWND answered = nullptr) {
  for (HWND dialog : shell_dialogs()) {
    if (dialog != answered) return dialog;
  }
  return nullptr;
}

std::string plain(std::string text) {
  // In a control's text '&' marks the access key, so "&Open" is read as "Open". All of them go,
  // even a doubled one that would show as a single '&', so labels in a scenario must be written
  // without any.
  std::erase(text, '&');
  return text;
}

// What the dialog shows: its title and the text of each control.
json dialog_record(HWND dialog) {
  wchar_t title[512] = {};
  GetWindowTextW(dialog, title, 512);
  json controls = json::array();
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM out) {
        wchar_t name[64] = {};
        wchar_t text[1024] = {};
        GetClassNameW(child, name, 64);
        GetWindowTextW(child, text, 1024);
        const bool edit = _wcsicmp(name, L"Edit") == 0;
        if (IsWindowVisible(child) && (text[0] || edit)) {
          reinterpret_cast<json*>(out)->push_back(
              {{"class", utf8(name)},
               {"text", plain(utf8(text))},
               {"enabled", IsWindowEnabled(child) != FALSE},
               {"password", edit && (GetWindowLongW(child, GWL_STYLE) & ES_PASSWORD) != 0}});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  wchar_t focused[256] = {};
  if (HWND focus = GetFocus(); focus && IsChild(dialog, focus)) GetWindowTextW(focus, focused, 256);
  return {{"title", utf8(title)},
          {"controls", controls},
          {"focus", plain(utf8(focused))},
          {"owner_is_shell",
           GetWindow(dialog, GW_OWNER) == shell_window() || GetParent(dialog) == shell_window()}};
}

// The button whose text is `label`.
HWND find_button(HWND dialog, const std::string& label) {
  struct Search {
    std::string label;
    HWND button = nullptr;
  } search{label};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM out) {
        auto* s = reinterpret_cast<Search*>(out);
        wchar_t name[64] = {};
        wchar_t text[256] = {};
        GetClassNameW(child, name, 64);
        GetWindowTextW(child, text, 256);
        if (_wcsicmp(name, L"Button") == 0 && plain(utf8(text)) == s->label) {
          s->button = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.button;
}

// Types `texts` into the dialog's edit fields, in their order.
void type_into(HWND dialog, const json& texts) {
  std::vector<HWND> fields;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM out) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, L"Edit") == 0)
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&fields));
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
    SetWindowTextW(fields[i], wide(texts[i].get<std::string>()).c_str());
  }
}

struct DialogWait {
  json step;
  std::int64_t deadline = 0;
  json first_seen;            // the dialog as it first showed
  std::size_t most_open = 0;  // dialogs that showed at once while it waited
};

DialogWait& dialog_wait() {
  static DialogWait wait;
  return wait;
}

// The dialog the last press went to: a step in turn is for another.
HWND& answered_dialog() {
  static HWND answered = nullptr;
  return answered;
}

// A dialog step: waits for a dialog to show ("gone": for none to show),
// logs it, and presses the button named "press", if any.
void CALLBACK dialog_poll(HWND, UINT, UINT_PTR timer, DWORD) {
  DialogWait& wait = dialog_wait();
  const bool want_gone = wait.step.value("gone", false);
  const bool in_turn = wait.step.value("in_turn", false);
  wait.most_open = std::max(wait.most_open, shell_dialogs().size());
  HWND dialog = shell_dialog(in_turn ? answered_dialog() : nullptr);
  const bool done = want_gone ? dialog == nullptr : dialog != nullptr;
  const std::string label = wait.step.value("press", "");
  if (dialog && !want_gone && dialog_wait().first_seen.is_null()) {
    dialog_wait().first_seen = dialog_record(dialog);
    dialog_wait().first_seen["t"] = now_ms();
  }
  // The user presses the button once it takes input.
  HWND button = dialog && !want_gone && !label.empty() ? find_button(dialog, label) : nullptr;
  const bool ready = label.empty() || (button && IsWindowEnabled(button));
  if ((!done || !ready) && now_ms() < wait.deadline) return;
  KillTimer(nullptr, timer);
  json record = {
      {"step", "dialog"}, {"id", wait.step.value("id", "")}, {"done", done}, {"t", now_ms()}};
  if (dialog) record["dialog"] = dialog_record(dialog);
  if (!wait.first_seen.is_null()) record["first_seen"] = wait.first_seen;
  if (in_turn) record["most_open"] = wait.most_open;
  if (dialog && !want_gone && wait.step.contains("type")) type_into(dialog, wait.step["type"]);
  if (dialog && !want_gone && !label.empty()) {
    if (button) PostMessageW(button, BM_CLICK, 0, 0);
    record["pressed"] = button != nullptr;
    if (button) answered_dialog() = dialog;
  }
  log(record);
  post(next_step);
}

// ---- the shell's own child windows, as any program sees them ----

// The visible child windows of the shell's window (EnumChildWindows, every
// level), with class, text (access keys as written) and place in its client area.
json shell_children() {
  json children = json::array();
  const HWND shell = shell_window();
  if (!shell) return children;
  EnumChildWindows(
      shell,
      [](HWND child, LPARAM out) {
        if (!IsWindowVisible(child)) return TRUE;
        wchar_t name[64] = {};
        wchar_t text[1024] = {};
        GetClassNameW(child, name, 64);
        GetWindowTextW(child, text, 1024);
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, shell_window(), reinterpret_cast<POINT*>(&rect), 2);
        reinterpret_cast<json*>(out)->push_back(
            {{"class", utf8(name)},
             {"text", utf8(text)},
             {"rect", {rect.left, rect.top, rect.right, rect.bottom}},
             {"tab_stop", (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) != 0},
             {"focused", GetFocus() == child}});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

bool child_with_text(const json& children, const std::string& part) {
  return std::ranges::any_of(children, [&](const json& child) {
    return plain(child["text"].get<std::string>()).find(part) != std::string::npos;
  });
}

struct ChildrenWait {
  json step;
  std::int64_t deadline = 0;
};

ChildrenWait& children_wait() {
  static ChildrenWait wait;
  return wait;
}

// A children step: waits until a child shows whose text holds "until" (or,
// with "gone", none does), logs them all with the shell's dialogs that show,
// then presses the button "press" (its text without "&"), or sends "keys"
// (characters, "\t" for Tab; "alt": as with Alt held) to the button "focus".
void CALLBACK children_poll(HWND, UINT, UINT_PTR timer, DWORD) {
  const ChildrenWait& wait = children_wait();
  const json children = shell_children();
  const std::string until = wait.step.value("until", "");
  const bool gone = wait.step.value("gone", false);
  const bool done = until.empty() || child_with_text(children, until) != gone;
  if (!done && now_ms() < wait.deadline) return;
  KillTimer(nullptr, timer);
  json record = {{"step", "children"},   {"id", wait.step.value("id", "")},   {"done", done},
                 {"children", children}, {"dialogs", shell_dialogs().size()}, {"t", now_ms()}};
  const HWND shell = shell_window();
  if (const std::string label = wait.step.value("press", ""); !label.empty() && shell) {
    HWND button = find_button(shell, label);
    if (button) PostMessageW(button, BM_CLICK, 0, 0);
    record["pressed"] = button != nullptr;
  }
  if (const std::string label = wait.step.value("focus", ""); !label.empty() && shell) {
    HWND button = find_button(shell, label);
    record["focused"] = button != nullptr;
    if (button) {
      SetFocus(button);
      const bool alt = wait.step.value("alt", false);
      for (const wchar_t key : wide(wait.step.value("keys", ""))) {
        if (key == L'\t') {
          PostMessageW(button, WM_KEYDOWN, VK_TAB, 0);
          continue;
        }
        // As TranslateMessage makes them: WM_SYSCHAR with Alt held (bit 29).
        PostMessageW(button, alt ? WM_SYSCHAR : WM_CHAR, key, alt ? (1 << 29) : 0);
      }
    }
  }
  log(record);
  post(next_step);
}

void next_step() {
  if (steps().empty()) return;
  const json step = steps().front();
  steps().pop_front();
  if (step.value("event", "") == "dialog" && step.contains("answers")) {
    // One step per answer, in their order, at the front of the steps.
    const json answers = step["answers"];
    const std::string id = step.value("id", "");
    for (std::size_t i = answers.size(); i-- > 0;) {
      json one = step;
      one.erase("answers");
      one["press"] = answers[i];
      one["id"] = id + "-" + std::to_string(i + 1);
      one["in_turn"] = true;
      steps().push_front(one);
    }
    post(next_step);
    return;
  }
  if (step.value("event", "") == "children") {
    children_wait() = {step, now_ms() + step.value("timeout_ms", 10000)};
    SetTimer(nullptr, 0, 100, children_poll);
    return;
  }
  if (step.value("event", "") == "dialog") {
    dialog_wait() = {step, now_ms() + step.value("timeout_ms", 30000), nullptr};
    SetTimer(nullptr, 0, 100, dialog_poll);
    return;
  }
  if (step.value("event", "") == "wait") {
    Wait& wait = waiting();
    wait.what = step.value("for", "loaded");
    wait.until = counters()[wait.what] + step.value("count", 1);
    wait.deadline = now_ms() + step.value("timeout_ms", 60000);
    SetTimer(nullptr, 0, 50, wait_tick);
    return;
  }
  current_webview()->run(step);
  post(next_step);
}

void start_steps() {
  static bool started = false;
  // The steps are loaded once per process. Later navigations, also those of a recreated web view,
  // go on with the same queue and do not replay the scenario.
  if (started) return;
  started = true;
  for (const json& step : scenario().value("steps", json::array())) steps().push_back(step);
  post(next_step);
}

// ---- controller and environment ----

// The engine's own drop target on its window in the host's process
// (WebView2Feedback #278, #1480). Files dropped from other programs reach
// the page only while AllowExternalDrop is on; each drag it sees is logged.
class EngineDropTarget final : public IDropTarget {
 public:
  explicit EngineDropTarget(std::shared_ptr<bool> allowed) : allowed_(std::move(allowed)) {}
  virtual ~EngineDropTarget() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDropTarget) return E_NOINTERFACE;
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    log({{"event", "engine_drag"}, {"kind", "enter"}, {"allow_external_drop", *allowed_}});
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    return answer(effect);
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    log({{"event", "engine_drag"}, {"kind", "leave"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    // Allowed, the page would get the files (or the engine would open them).
    log({{"event", "engine_drag"}, {"kind", "drop"}, {"page_gets_files", *allowed_}});
    return answer(effect);
  }

 private:
  HRESULT answer(DWORD* effect) const {
    if (!effect) return E_INVALIDARG;
    *effect = *allowed_ ? *effect & DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  std::shared_ptr<bool> allowed_;
  ULONG refs_ = 1;
};

class Controller final : public Com<Stub_ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : parent_(parent), webview_(make(new WebView(parent))) {
    // The engine's own child window fills the parent; it takes the keyboard focus.
    webview_->child = CreateWindowExW(0, L"STATIC", L"standin web view", WS_CHILD | WS_VISIBLE, 0,
                                      0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    auto drops = make(new EngineDropTarget(external_drop_));
    log({{"event", "engine_drop_target"},
         {"registered", SUCCEEDED(RegisterDragDrop(webview_->child, drops.Get()))}});
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (webview_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return hand_out(webview_.Get(), webview);
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    return give(visible, visible_);
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    log({{"call", "put_IsVisible"}, {"value", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    return give(bounds, webview_->bounds);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    webview_->bounds = bounds;
    log({{"call", "put_Bounds"},
         {"value", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    if (IsWindow(webview_->child)) {
      SetWindowPos(webview_->child, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
    if (webview_->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    SetFocus(webview_->child);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log({{"call", "Close"}, {"parent_alive", IsWindow(parent_) != FALSE}});
    end_bystander();
    if (webview_->closed) return S_OK;
    webview_->closed = true;
    if (IsWindow(webview_->child)) {
      RevokeDragDrop(webview_->child);
      DestroyWindow(webview_->child);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    log({{"call", "put_DefaultBackgroundColor"}, {"value", {color.A, color.R, color.G, color.B}}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override {
    return give(value, allow_drop_);
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    const bool fails = scenario().value("fail_allow_external_drop", false);
    log({{"call", "put_AllowExternalDrop"}, {"value", value != FALSE}, {"failed", fails}});
    if (fails) return E_FAIL;
    allow_drop_ = value;
    *external_drop_ = value != FALSE;
    return S_OK;
  }

 private:
  HWND parent_;
  ComPtr<WebView> webview_;
  BOOL visible_ = TRUE;
  BOOL allow_drop_ = TRUE;
  std::shared_ptr<bool> external_drop_ = std::make_shared<bool>(true);
};

class BrowserExitArgs final : public Com<Stub_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    return give(kind, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override {
    return give(pid, GetCurrentProcessId());
  }
};

class Environment final : public Com<Stub_ICoreWebView2Environment> {
 public:
  EVENT(BrowserProcessExited, ICoreWebView2BrowserProcessExitedEventHandler)
  void browser_exited() {
    auto args = make(new BrowserExitArgs);
    log({{"event", "BrowserProcessExited"},
         {"handlers", events_.count("BrowserProcessExited")},
         {"t", now_ms()}});
    events_.fire<ICoreWebView2BrowserProcessExitedEventHandler>("BrowserProcessExited", this,
                                                                args.Get());
  }

  // "A snapshot collection of ProcessExtendedInfos corresponding to all
  // currently running processes associated with this environment", the
  // frames each renderer shows among them (GetProcessExtendedInfos). The
  // browser process is this one (the stand-in runs inside the shell): ending
  // it ends the shell. The main frame's renderer is a process of its own.
  HRESULT STDMETHODCALLTYPE
  GetProcessExtendedInfos(ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) override {
    log({{"call", "GetProcessExtendedInfos"}, {"t", now_ms()}});
    if (!handler) return E_POINTER;
    post([h = ComPtr<ICoreWebView2GetProcessExtendedInfosCompletedHandler>(handler)] {
      // "stale_snapshot": the first snapshot names, for the main frame, an id
      // that by the time it is read belongs to another process (a bystander).
      static bool stale = scenario().value("stale_snapshot", false);
      const DWORD renderer_pid = start_renderer();
      const DWORD pid = std::exchange(stale, false) ? start_bystander() : renderer_pid;
      std::vector<ComPtr<ICoreWebView2ProcessExtendedInfo>> items;
      items.push_back(make<ICoreWebView2ProcessExtendedInfo>(new ProcessExtendedInfo(
          static_cast<INT32>(GetCurrentProcessId()), COREWEBVIEW2_PROCESS_KIND_BROWSER, {})));
      if (pid) {
        std::vector<ComPtr<ICoreWebView2FrameInfo>> frames;
        frames.push_back(make<ICoreWebView2FrameInfo>(
            new FrameInfo(MAIN_FRAME_ID, COREWEBVIEW2_FRAME_KIND_MAIN_FRAME)));
        items.push_back(make<ICoreWebView2ProcessExtendedInfo>(new ProcessExtendedInfo(
            static_cast<INT32>(pid), COREWEBVIEW2_PROCESS_KIND_RENDERER, std::move(frames))));
      }
      log({{"event", "process_infos"},
           {"browser", GetCurrentProcessId()},
           {"renderer", pid},
           {"stale", pid != renderer_pid}});
      auto collection = make(new ProcessCollection(std::move(items)));
      h->Invoke(S_OK, collection.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log({{"call", "CreateCoreWebView2Controller"},
         {"parent_is_window", IsWindow(parent) != FALSE}});
    if (!handler) return E_POINTER;
    if (close_during("controller")) user_closes(parent, "controller");
    post([parent, h = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
      // A parent that went away meanwhile fails the creation, as in the runtime.
      if (!IsWindow(parent)) {
        log({{"event", "controller_created"}, {"result", "invalid window"}});
        h->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
        return;
      }
      auto controller = make(new Controller(parent));
      log({{"event", "controller_created"}, {"result", "ok"}});
      h->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    auto* created = new Response(content, status, utf8(reason), utf8(headers));
    ResourceArgs::created().push_back(created);
    created->AddRef();  // kept for reading back
    *response = created;
    return S_OK;
  }

 private:
  Events events_;
};

template <class Options, class Read>
json read_option(ICoreWebView2EnvironmentOptions* options, REFIID iid, Read read) {
  Options* found = nullptr;
  // An options object without this interface is logged as null, which a test can tell from a
  // property that is there and false.
  if (FAILED(options->QueryInterface(iid, reinterpret_cast<void**>(&found))) || !found) {
    return nullptr;
  }
  json value = read(found);
  found->Release();
  return value;
}

json text_option(HRESULT hr, LPWSTR text) {
  // Three outcomes stay apart in the log: a text, null for a getter that gave no text, and "error"
  // for one that failed. The memory is the caller's to free, and CoTaskMemFree accepts null.
  json value = SUCCEEDED(hr) ? text_or_null(text) : json("error");
  CoTaskMemFree(text);
  return value;
}

json describe(ICoreWebView2EnvironmentOptions* options) {
  if (!options) return nullptr;
  json out;
  LPWSTR text = nullptr;
  HRESULT hr = options->get_AdditionalBrowserArguments(&text);
  out["AdditionalBrowserArguments"] = text_option(hr, text);
  // Reset before each getter, because text_option has freed the previous string. A getter that
  // fails without writing would otherwise leave the old pointer to be freed twice.
  text = nullptr;
  hr = options->get_Language(&text);
  out["Language"] = text_option(hr, text);
  text = nullptr;
  hr = options->get_TargetCompatibleBrowserVersion(&text);
  out["TargetCompatibleBrowserVersion"] = text_option(hr, text);
  BOOL flag = FALSE;
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag);
  out["AllowSingleSignOnUsingOSPrimaryAccount"] = flag != FALSE;
  out["ExclusiveUserDataFolderAccess"] = read_option<ICoreWebView2EnvironmentOptions2>(
      options, IID_ICoreWebView2EnvironmentOptions2, [](auto* o) {
        BOOL v = FALSE;
        o->get_ExclusiveUserDataFolderAccess(&v);
        return json(v != FALSE);
      });
  out["CustomSchemeRegistrations"] = read_option<ICoreWebView2EnvironmentOptions4>(
      options, IID_ICoreWebView2EnvironmentOptions4, [](auto* o) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** list = nullptr;
        // On success the array and each registration in it belong to the caller. Each one is
        // therefore released in the loop, and the array is freed after it.
        if (FAILED(o->GetCustomSchemeRegistrations(&count, &list))) return json("error");
        json names = json::array();
        for (UINT32 i = 0; i < count; ++i) {
          LPWSTR name = nullptr;
          list[i]->get_SchemeName(&name);
          names.push_back(text_or_null(name));
          CoTaskMemFree(name);
          list[i]->Release();
        }
        CoTaskMemFree(list);
        return names;
      });
  out["EnableTrackingPrevention"] = read_option<ICoreWebView2EnvironmentOptions5>(
      options, IID_ICoreWebView2EnvironmentOptions5, [](auto* o) {
        BOOL v = FALSE;
        o->get_EnableTrackingPrevention(&v);
        return json(v != FALSE);
      });
  out["AreBrowserExtensionsEnabled"] = read_option<ICoreWebView2EnvironmentOptions6>(
      options, IID_ICoreWebView2EnvironmentOptions6, [](auto* o) {
        BOOL v = FALSE;
        o->get_AreBrowserExtensionsEnabled(&v);
        return json(v != FALSE);
      });
  return out;
}

// The user's UI language as the system names it, for the test to compare with.
std::string user_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // If the lookup fails, the buffer keeps its zeros and the language is logged as an empty string.
  LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                   LOCALE_ALLOW_NEUTRAL_NAMES);
  return utf8(name);
}

// ---- the browser process's exit ----

ComPtr<Environment>& current_environment() {
  static auto* current = new ComPtr<Environment>;
  return *current;
}

bool& browser_holds_profile() {
  static bool holds = false;
  return holds;
}

// "In the case the browser process crashes, both BrowserProcessExited and
// ProcessFailed events are raised, but the order is not guaranteed"; the
// first comes "after all resources have been released (including the user
// data folder)" (add_BrowserProcessExited). "browser_exit_order": "before"
// raises it before ProcessFailed, else "browser_exit_delay_ms" after it.
void browser_process_gone() {
  browser_holds_profile() = true;
  auto exited = [environment = current_environment()] {
    browser_holds_profile() = false;
    if (environment) environment->browser_exited();
  };
  const int delay = scenario().value("browser_exit_delay_ms", 0);
  if (scenario().value("browser_exit_order", "after") == "before") {
    exited();
  } else if (delay > 0) {
    later(static_cast<UINT>(delay), exited);
  } else {
    post(exited);
  }
}

}  // namespace

// ---- the loader's entry points ----

// The stand-in's render process (rundll32 DLL,standin_renderer): it only waits to be ended.
extern "C" __declspec(dllexport) void CALLBACK standin_renderer(HWND, HINSTANCE, LPSTR, int) {
  // Never returns, so the process lives until something else ends it, and watch_renderer then sees
  // the handle signalled.
  Sleep(INFINITE);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  log({{"call", "GetAvailableCoreWebView2BrowserVersionString"},
       {"browser_folder", text_or_null(browser_folder)},
       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_folder_variable()}});
  return co_text(utf8(VERSION), version);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
       {"browser_folder", text_or_null(browser_folder)},
       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime_folder_variable()},
       {"user_data_folder", text_or_null(user_data_folder)},
       {"user_data_folder_exists",
        user_data_folder && (GetFileAttributesW(user_data_folder) & FILE_ATTRIBUTE_DIRECTORY) &&
            GetFileAttributesW(user_data_folder) != INVALID_FILE_ATTRIBUTES},
       {"LOCALAPPDATA", utf8(variable(L"LOCALAPPDATA").c_str())},
       {"user_language", user_language()},
       {"options", describe(options)}});
  if (!handler) return E_POINTER;
  if (close_during("environment")) user_closes(shell_window(), "environment");
  // A second environment is the binding's recreation after the browser process exited.
  if (close_during("recreation") && counters()["environment"] > 0) {
    user_closes(shell_window(), "recreation");
  }
  profile_folder() = utf8(user_data_folder);
  // Until BrowserProcessExited, the old browser process holds the profile:
  // "wait for BrowserProcessExited before recreating the controls"
  // (MicrosoftDocs/edge-developer#2670, Handling process-related events);
  // the runtime fails to start for it (E_FAIL, "Edge runtime unable to
  // start", CreateCoreWebView2EnvironmentWithOptions).
  if (browser_holds_profile()) {
    post([h = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
      log({{"event", "environment_profile_busy"}, {"t", now_ms()}});
      h->Invoke(E_FAIL, nullptr);
    });
    return S_OK;
  }
  // The runtime cannot start again at once, as while it is being updated.
  static int refusals = scenario().value("refuse_recreations", 0);
  if (counters()["environment"] > 0 && refusals > 0) {
    --refusals;
    post([h = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
      log({{"event", "environment_refused"}, {"t", now_ms()}});
      h->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    });
    return S_OK;
  }
  post([h = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
    ++counters()["environment"];
    auto environment = make(new Environment);
    current_environment() = environment;
    log({{"event", "environment_created"}});
    h->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Goes through the full entry point, so the log shows that one's name, with null for the folders
  // and the options.
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}
