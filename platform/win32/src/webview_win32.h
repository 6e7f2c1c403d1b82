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
// dialogs_win32.cpp (the save dialog, the busy-page dialog), hang_win32.cpp,
// page_requests_win32.cpp (certificate errors, sign-ins, permissions, notifications),
// download_notice_win32.cpp (the line a download leaves), notice_win32.cpp
// (the failed link's line).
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
#include <utility>
#include <vector>

#include "com.h"
#include "drops_win32.h"
#include "engine.h"
#include "engine_profile.h"
#include "network_watch.h"
#include "platform/closing.h"
#include "platform/downloads.h"
#include "platform/page_requests.h"
#include "platform/permission_store.h"
#include "platform/question.h"
#include "platform/recovery.h"
#include "platform/web_policy.h"
#include "platform/win32_util.h"

namespace platform::win32 {

// What a top-level navigation turned into besides a document.
enum class Became : std::uint8_t { Document, Download, HandedOff };

// What the NavigateToString of the connecting page may start as: the
// runtime gives its document the origin about:blank, and its navigation may
// report that address or a data: URI of the string.
inline constexpr std::string_view CONNECTING_PAGE_URI = "about:blank";
inline constexpr std::string_view CONNECTING_PAGE_DATA = "data:";

// The engine's timers and the network watch post to a message-only window of their own.
inline constexpr UINT_PTR RETRY_TIMER = 1;
inline constexpr UINT_PTR RECREATE_TIMER = 2;
inline constexpr UINT_PTR HANG_TIMER = 3;
inline constexpr UINT_PTR DIALOG_WATCH_TIMER = 4;  // while a dialog is open: is the window closing?
inline constexpr UINT_PTR LINK_NOTICE_TIMER = 6;   // the failed link's line goes
inline constexpr UINT LINK_NOTICE_SHOWN_MS = 10000;
// After the browser process failed, how long the new web view waits for
// BrowserProcessExited (the profile is free) before it is tried anyway.
inline constexpr UINT BROWSER_EXIT_PATIENCE_MS = 5000;
// Snapshots of the processes asked for to confirm the renderer to end.
inline constexpr int MAX_RENDERER_LOOKUPS = 3;
inline constexpr UINT MSG_NETWORK_CHANGED = WM_APP + 1;
inline constexpr UINT MSG_DIALOGS = WM_APP + 2;  // show the dialogs that wait
// Ask whether to quit while work runs.
inline constexpr UINT MSG_QUIT_QUESTION = WM_APP + 3;
inline constexpr wchar_t TASK_WINDOW_CLASS[] = L"platform.webview-tasks";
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
    DownloadId id = 0;
  };
  // A download the user was asked about, watched until it ends.
  struct WatchedDownload {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken bytes{};
    EventRegistrationToken state{};
    std::string name;
  };
  // How a download ended, for the line it leaves.
  struct DownloadEnd {
    std::string name;
    std::string path;  // where it was saved
    // Why it failed; none: it was saved.
    std::optional<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON> why;
  };
  // One line below the web view: a download's notice and its buttons.
  struct DownloadLine {
    HWND window = nullptr;
    HWND text = nullptr;
    std::vector<HWND> buttons;
    std::vector<NoticeAction> actions;  // of the buttons, in their order
    std::wstring path;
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
    bool error_page = false;  // the runtime's error page replaced the page shown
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
  // back from NavigateToString; it starts that navigation as about:blank or
  // as a data: URI, user-initiated as every navigation of the API, and the
  // first such start after the call takes its id: from then on the page is
  // known by that id, whatever address it reports. Everything else is the
  // allow-list's.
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
  // What recovery makes of a failed main-frame load. KeepPage goes back when
  // the runtime's error page took the page's place.
  void act(const LoadFailureAction& action, bool error_page);
  // Whether the start address answers, by a fetch in the page shown, through
  // the DevTools protocol's Runtime.evaluate (it waits for the promise,
  // which ExecuteScript does not); then service_probed.
  void probe_service(bool error_page);

  // ---- the failed link's line above the web view (notice_win32.cpp) ----

  void show_link_notice(const std::string& text);
  void hide_link_notice();
  // The web view between the failed link's line above and the download lines below.
  void layout();
  void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  // ICoreWebView2Environment5: raised once the browser process and its
  // helpers are gone "after all resources have been released (including the
  // user data folder)"; with ProcessFailed in either order. Where the runtime
  // has no such event, a new web view is made at once.
  void watch_browser_exit();
  void browser_process_exited();
  // The browser process ended, and with it every web view of the
  // environment, which "moves to the Closed state": the controller is
  // closed and released, then a new environment, controller and web view
  // are made as the first and load the page that was shown.
  void recreate();

  // ---- closing the window (navigation_win32.cpp) ----

  // The window's WM_CLOSE comes here first; false holds it back.
  static LRESULT CALLBACK close_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void watch_close();
  void unwatch_close();
  bool close_requested();
  void close_step(CloseStep step);
  // The page's leave guard runs before a navigation away, and before its
  // NavigationStarting: the binding navigates to about:blank and cancels that
  // start, which means the page let go. The page stays meanwhile.
  void ask_page_to_leave();
  void ask_quit();

  // ---- downloads (downloads_win32.cpp) ----

  // Downloads the user let go on that have not ended.
  unsigned running_downloads() const;

  HRESULT download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  // While the user is asked, the runtime already receives the file ("not
  // blocking the progress of the download"): it goes to the profile's own
  // folder until the user has chosen where; nothing when there is none.
  std::optional<std::wstring> holding_path(const std::string& name, DownloadId id);
  // Progress on the window's taskbar button, a notice when it ends.
  void watch_download(ComPtr<ICoreWebView2DownloadOperation> operation, std::string name);
  void download_progress();
  void download_state_changed(ICoreWebView2DownloadOperation* operation);
  // The downloads the web view took along when it went.
  void downloads_lost();
  // The save dialog is gone: the next download in turn waits for its own,
  // unless the window or the browser process goes.
  void save_next();
  // Those waiting for their turn are cancelled, their deferrals completed.
  void cancel_queued_downloads();
  void unwatch_download(ICoreWebView2DownloadOperation* operation);
  // One line for the first refusal, then one each time the count doubles: a
  // page that asks without end cannot flood the diagnostics.
  void note_refused_download();

  // ---- download notices (download_notice_win32.cpp) ----

  // A line below the web view with the portable notice, never a dialog; the
  // oldest lines go once MAX_DOWNLOAD_LINES show.
  void show_download_notice(const DownloadEnd& end);
  // The height the download lines take, at the window's dpi.
  int download_lines_height() const;
  // Stacked in `area`, the newest at the bottom.
  void arrange_download_lines(const RECT& area);
  void press_download_button(HWND line, std::size_t index);
  void remove_download_line(HWND line);
  void close_download_lines();
  static LRESULT CALLBACK download_line_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK download_button_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR, DWORD_PTR data);
  // On the window's taskbar button, where the system has one: `total` below
  // zero when unknown; nothing in progress clears it.
  void show_progress(bool in_progress, INT64 received, INT64 total);

  // ---- what a page asks beyond being shown (page_requests_win32.cpp) ----

  // A sign-in the user is asked for.
  struct SignInRequest {
    ComPtr<ICoreWebView2BasicAuthenticationRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::string uri;  // that met the challenge
    std::string realm;
    UINT64 load = 0;
  };
  // A permission question and the requests it answers (microphone and camera come as two).
  struct PermissionRequest {
    std::string origin;
    std::vector<std::string> capabilities;
    std::vector<
        std::pair<ComPtr<ICoreWebView2PermissionRequestedEventArgs>, ComPtr<ICoreWebView2Deferral>>>
        waiting;
  };
  struct WaitingLoad {
    UINT64 id = 0;
    std::string uri;
  };

  // Certificate errors, sign-ins, permissions and notifications, each
  // decided by the portable rules; the questions wait for the task window.
  Result<void> add_page_request_handlers();
  // The main frame's load under way (NavigationStarting to NavigationCompleted).
  void load_started(ICoreWebView2NavigationStartingEventArgs* args);
  void load_ended(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT sign_in_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  HRESULT permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
  HRESULT notification_received(ICoreWebView2NotificationReceivedEventArgs* args);
  void ask_sign_in();
  void ask_permission();
  // Refuses what still waits for a question (the web view goes).
  void withdraw_page_requests();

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
  // A renderer is ended only through a handle opened when it was found, and
  // only once a snapshot taken after that still names it for the main frame
  // while it runs: a process id alone may name another process by then.
  void end_renderer_found(std::shared_ptr<OwnedHandle> held, INT32 held_pid, int lookups);
  static std::optional<INT32> renderer_of(ICoreWebView2ProcessExtendedInfoCollection* infos,
                                          UINT32 frame_id);

  EngineOptions options_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::unique_ptr<ForeignDrops> drops_;  // of the web view shown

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
  // Main-frame navigations started and not yet shown (ContentLoading) or
  // ended: a script run meanwhile would run in the next document.
  std::vector<UINT64> documents_coming_;
  unsigned environment_generation_ = 0;  // counts the environments made
  bool browser_exit_watched_ = false;    // the runtime raises BrowserProcessExited
  bool browser_failed_ = false;          // ProcessFailed said so; no web view made since
  bool browser_exited_ = false;          // BrowserProcessExited; no web view made since

  std::unique_ptr<PermissionStore> permissions_;  // none without a profile: nothing is granted
  QuestionSlot permission_slot_;
  std::optional<PermissionRequest> permission_;  // waits for its question
  CredentialsGate credentials_;
  std::optional<SignInRequest> sign_in_;  // waits for the sign-in dialog
  std::optional<WaitingLoad> waiting_;    // the main frame's load, until its document comes
  std::optional<UINT64> given_load_;      // the load the user last gave credentials for
  NotificationLimiter notifications_;
  HWND question_dialog_ = nullptr;

  DownloadGate downloads_{DownloadGate::QUEUE_LIMIT};
  std::optional<SaveRequest> save_;  // waits for the save dialog
  std::deque<SaveRequest> queued_;   // wait for the dialog before them
  DownloadId last_download_id_ = 0;
  HangWatch hang_{HangReports::Repeated};
  bool hang_ask_ = false;       // the hang dialog waits to be shown
  bool hang_answered_ = false;  // the page answered while the dialog was open
  bool dialog_open_ = false;
  ComPtr<IFileDialog> file_dialog_;
  HWND hang_dialog_ = nullptr;
  std::vector<WatchedDownload> watched_;
  std::vector<DownloadLine> download_lines_;  // oldest first
  ComPtr<ITaskbarList3> taskbar_;

  // The parent's client area, as last resized.
  RECT client_{};
  // The failed link's line, while it shows; it stays over the document GoBack brings.
  HWND link_notice_ = nullptr;
  bool notice_through_back_ = false;
  WindowClosing closing_;
  // The window's own procedure, below close_subclass.
  WNDPROC parent_proc_ = nullptr;
  // The page was asked to leave and its navigation has not started yet.
  bool leaving_ = false;
  // WM_CLOSE goes through.
  bool close_now_ = false;
  HWND quit_dialog_ = nullptr;
};

}  // namespace platform::win32
