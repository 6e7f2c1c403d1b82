// SPDX-License-Identifier: MIT
// The web view engine on Microsoft Edge WebView2, written against the
// official WebView2 SDK headers. Everything runs on the window's thread; the
// engine's asynchronous creation steps are awaited by running the message
// loop until they complete. Dialogs (where to save a download, a page that
// stopped answering) are shown from the binding's own task window, never
// from inside one of the engine's events.
//
// One class, its parts in the files of their capabilities: webview_win32.cpp
// (creation, settings, scripts, handlers, app-local responses, messages),
// navigation_win32.cpp, recovery_win32.cpp, downloads_win32.cpp,
// dialogs_win32.cpp (the save dialog, the busy-page dialog), hang_win32.cpp.
#pragma once

// clang-format off: windows.h comes first, and the SDK's header needs the others.
#include <WebView2.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <wrl/client.h>
// clang-format on
#include "webview2_uuids.h"  // generated from WebView2.h: __uuidof for every interface

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com.h"
#include "engine.h"
#include "engine_profile.h"
#include "network_watch.h"
#include "platform/recovery.h"
#include "platform/web_policy.h"
#include "platform/win32_util.h"

namespace platform::win32 {

// What a top-level navigation turned into besides a document.
enum class Became : std::uint8_t { Document, Download, HandedOff };

// What the NavigateToString of the connecting page starts as: the runtime
// gives its document the origin about:blank and reports that address.
inline constexpr std::string_view CONNECTING_PAGE_URI = "about:blank";

// The engine's timers and the network watch post to a message-only window of their own.
inline constexpr UINT_PTR RETRY_TIMER = 1;
inline constexpr UINT_PTR RECREATE_TIMER = 2;
inline constexpr UINT_PTR HANG_TIMER = 3;
inline constexpr UINT_PTR DIALOG_WATCH_TIMER = 4;  // while a dialog is open: is the window closing?
inline constexpr UINT MSG_NETWORK_CHANGED = WM_APP + 1;
inline constexpr UINT MSG_DIALOGS = WM_APP + 2;  // show the dialogs that wait
inline constexpr wchar_t TASK_WINDOW_CLASS[] = L"platform.webview-tasks";
inline constexpr int WAIT_BUTTON = 100;
inline constexpr int RELOAD_BUTTON = 101;
inline constexpr std::size_t MAX_RECENT_NAVIGATIONS = 16;

class WebView2Engine final : public Engine {
 public:
  explicit WebView2Engine(const EngineOptions& options)
      : options_(options),
        recovery_(options.local_origin->origin(), std::string(options.start_url)) {}
  ~WebView2Engine() override;

  // False when creation was abandoned.
  Result<bool> create();

  void resize(const RECT& client) override;
  void parent_moved() override;
  void focus() override;
  Result<void> evaluate_script(std::string_view source) override;

 private:
  // A download that waits for the user's answer.
  struct SaveRequest {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::string name;
  };
  // A navigation that started lately, for the download it may turn into.
  struct Started {
    std::string uri;
    bool top_level = false;
    bool user_initiated = false;
  };
  struct Navigation {
    std::string uri;  // the last hop of a redirect chain
    Became became = Became::Document;
  };

  // ---- the task window and creation (webview_win32.cpp) ----

  Result<bool> make_task_window();
  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // False when creation was abandoned. Nothing else asks anything of the web
  // view meanwhile: timers and messages that come in the nested loop wait.
  Result<bool> create_web_view(std::string_view url);
  Result<bool> make_web_view(std::string_view url);
  // Every row of the settings table, as this engine has it.
  Result<void> apply_settings(const WindowSpec& spec);
  // In order, each in place before the first navigation starts. The engine
  // runs these scripts in every frame, so main-frame scripts guard themselves.
  Result<bool> add_scripts(const WindowSpec& spec, Abandon abandon);
  // The app-local origin, for requests of every source: with the old call
  // the runtime raises the event "only for the main frame and its
  // same-origin iframes", and other requests would go to the network.
  HRESULT add_local_filter(const AppLocalOrigin& local);
  Result<void> add_handlers(const EngineOptions& options);

  // ---- navigation and hand-offs (navigation_win32.cpp) ----

  // NavigationStarting of the main frame. The runtime gives no navigation id
  // back from NavigateToString; it starts that navigation as about:blank,
  // user-initiated as every navigation of the API, and the first such start
  // after the call takes its id. Everything else is the allow-list's.
  bool navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void remember_start(Started started);
  bool is_connecting(UINT64 id) const;
  // ContentLoading: a new top-level document, whatever it is (a page, an
  // error page, the connecting page): what the core kept for the one before
  // goes with it. The engine reports it before the document's scripts run.
  void content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  void navigation_completed(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args);
  // LaunchingExternalUriScheme comes between a navigation's start and its
  // end; the navigation to that address becomes a hand-off, always refused.
  HRESULT launching_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);

  // ---- recovery (recovery_win32.cpp) ----

  void apply(const RecoveryStep& step);
  void retry_due();
  // The app's own index page, as a document of no origin of ours: it stands in
  // for the failed page without navigating to the app-local origin.
  void show_connecting_page();
  void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  // The browser process ended, and with it every web view of the
  // environment, which "moves to the Closed state": the controller is
  // closed and released, then a new environment, controller and web view
  // are made as the first and load the page that was shown.
  void recreate();

  // ---- downloads (downloads_win32.cpp) ----

  HRESULT download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  // One line for the first refusal, then one each time the count doubles: a
  // page that asks without end cannot flood the diagnostics.
  void note_refused_download();

  // ---- dialogs: one at a time, from the task window (dialogs_win32.cpp) ----

  void run_dialogs();
  // While a dialog runs its own loop, closing the window waits (the window
  // is busy) and this closes the dialog; the close request is passed on
  // once the dialog is gone.
  void begin_dialog();
  void end_dialog();
  bool closing() const { return options_.abandon && *options_.abandon; }
  void watch_dialog();
  // The save dialog; nothing when the user cancels or the window closes.
  std::optional<std::wstring> ask_where_to_save(const std::string& name);
  static HRESULT CALLBACK hang_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM,
                                            LONG_PTR data);
  // Wait or Reload, in a task dialog that names the product. It goes away by
  // itself when the page answers again or the window closes.
  void ask_about_hung_page();

  // ---- a page that stopped answering (hang_win32.cpp) ----

  void hang_action(HangWatch::Action action);
  void schedule_hang_check();
  void hang_check() { hang_action(hang_.check(std::chrono::steady_clock::now())); }
  // Ends the main frame's render process; the runtime then reports
  // RENDER_PROCESS_EXITED and recovery loads the page again. The process is
  // the renderer whose frames include this web view's main frame
  // (ICoreWebView2Environment13::GetProcessExtendedInfos). Where the runtime
  // cannot say, Reload, which "might make it responsive again".
  void end_hung_renderer();
  static std::optional<INT32> renderer_of(ICoreWebView2ProcessExtendedInfoCollection* infos,
                                          UINT32 frame_id);

  EngineOptions options_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;

  HWND tasks_ = nullptr;
  std::unique_ptr<NetworkWatch> network_;
  // Set by the destructor: the window may go while a nested loop waits.
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
  bool creating_ = false;  // the web view is being made: nothing is asked of it

  Recovery recovery_;
  Backoff recreate_backoff_;
  std::string page_url_;                      // of the last page shown
  std::string pending_url_;                   // loaded when the retry timer is due
  std::map<UINT64, Navigation> navigations_;  // allowed and not yet completed
  std::deque<Started> recent_;                // for the downloads they turn into
  unsigned connecting_requests_ = 0;          // NavigateToString calls not started yet
  std::vector<UINT64> connecting_navigations_;
  bool connecting_shown_ = false;

  DownloadGate downloads_;
  std::optional<SaveRequest> save_;  // waits for the save dialog
  HangWatch hang_{HangReports::Repeated};
  bool hang_ask_ = false;       // the hang dialog waits to be shown
  bool hang_answered_ = false;  // the page answered while the dialog was open
  bool dialog_open_ = false;
  ComPtr<IFileDialog> file_dialog_;
  HWND hang_dialog_ = nullptr;
};

}  // namespace platform::win32
