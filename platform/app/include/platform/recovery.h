// SPDX-License-Identifier: MIT
// How a web view gets back on its feet after a failed load or the end of its
// web process: which failures pass by themselves, how long to wait before the
// next attempt, and what to load. Pure logic; each backend maps its engine's
// errors to LoadError, applies the steps and keeps one timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// How a main-frame load ended without a document, in the terms recovery
// cares about. Each backend maps its engine's codes to these and decides
// nothing else.
enum class LoadError : std::uint8_t {
  NameNotResolved,
  ConnectionFailed,  // refused, reset, closed or could not connect
  TimedOut,
  Unreachable,  // no route, or the network is down
  Cancelled,    // stopped, or replaced by another load
  Aborted,      // ended by the engine or the server midway, for no network reason
  Download,     // the response became a download: the page stays
  HandedOff,    // the target belongs to another program: the page stays
  Refused,      // the navigation handler or another policy said no
  Tls,          // the certificate or the handshake
  HttpError,    // the server answered with an error page of its own
  Other,
};

// True for failures that pass once the service can be reached again.
bool is_network_failure(LoadError error);

// Waits between attempts: 1, 2, 4 ... seconds, then at most 30 s for good.
class Backoff {
 public:
  static constexpr std::chrono::seconds FIRST{1};
  static constexpr std::chrono::seconds LONGEST{30};

  std::chrono::seconds next();
  void reset() { doublings_ = 0; }

 private:
  unsigned doublings_ = 0;
};

// What the backend does next: when show_offline_page is set, it shows the
// offline page in place of `url` at once (as substituted content for that
// URL, never by navigating elsewhere); then it loads `url`, through the
// navigation handler as usual, once `delay` has passed. A new step replaces
// a pending one.
struct RecoveryStep {
  std::string url;
  std::chrono::milliseconds delay{0};
  bool show_offline_page = false;

  bool operator==(const RecoveryStep&) const = default;
};

// What the backend does about a failed main-frame load (Recovery::failure_action).
struct LoadFailureAction {
  enum class Kind : std::uint8_t {
    EngineDefault,  // the engine's own handling stands
    KeepPage,       // the document shown stays, with `notice` when it is not empty
    ProbeService,   // the document stays while the backend finds out whether
                    // start_url() answers; then call service_probed
    Recover,        // apply `step`
  };
  Kind kind = Kind::EngineDefault;
  std::optional<RecoveryStep> step;
  std::string notice;  // one line for the user, in their language

  bool operator==(const LoadFailureAction&) const = default;
};

// The line that tells the user a link away from the page could not be opened.
std::string failed_link_notice(LoadError error);

// The recovery state of one web view.
class Recovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A web process that lived this long since its predecessor ended is
  // reloaded at once; one that ends sooner is in a crash loop and backs off.
  static constexpr std::chrono::seconds STABLE_PERIOD{60};

  // Failed tries of one address after which the start address is tried
  // once in its place: a page that keeps failing while the service answers
  // (another port, a path whose server resets) must not strand the user.
  // When the start address fails too, the service is out of reach and the
  // address asked for is tried again, GIVE_WAY_AFTER times before the next
  // probe. The probe comes a minute (1 + 2 + ... + 16 + 30 s) after the
  // first failure: an outage shorter than that brings back the page asked for.
  static constexpr unsigned GIVE_WAY_AFTER = 6;
  // Network changes reset the back-off at most once in this interval.
  static constexpr std::chrono::seconds NETWORK_SETTLE{5};

  // `local_origin` is the app-local origin: a page substituted for one of
  // its URLs would run with its grant, so its failures are never recovered.
  // `start_url` is what the web view was opened on.
  Recovery(std::string local_origin, std::string start_url)
      : local_origin_(std::move(local_origin)), start_url_(std::move(start_url)) {}

  // A main-frame load of `url` failed. A network failure of an https load
  // gives the step that tries again; anything else gives nothing and ends
  // retrying, so the engine's own handling stands. A cancelled load, a
  // download and a hand-off change nothing: the page or another load stays.
  std::optional<RecoveryStep> load_failed(std::string_view url, LoadError error);

  // A main-frame load of `url` failed, before or after its document began to
  // show. A load away from a live page (a remote https page, other
  // than `url`) keeps that page: the user's work in it must not go for a link
  // that fails. A network failure is first checked against the service: when
  // its start address does not answer either, the service is out of reach and
  // the failure is recovered as load_failed does. Everything else goes to
  // load_failed. The engine must have kept the document when it fails before
  // committing; where it cannot, it treats KeepPage as going back.
  LoadFailureAction failure_action(std::string_view url, LoadError error);

  // Whether start_url() answered, after ProbeService; the answer for the
  // failure that asked, unless a document has committed since.
  LoadFailureAction service_probed(bool answered);

  const std::string& start_url() const { return start_url_; }

  // A document of `url` committed; `from_network` is false for substituted
  // content such as the offline page. A real page ends retrying.
  void committed(std::string_view url, bool from_network);

  // The system reports connectivity; when it is back, a retry goes at once,
  // unless the last such retry was less than NETWORK_SETTLE ago.
  std::optional<RecoveryStep> connectivity_changed(bool available, Clock::time_point now);

  // The web process ended while the view showed `page_url` (empty when
  // nothing had committed yet).
  std::optional<RecoveryStep> web_process_ended(std::string_view page_url, Clock::time_point now);

  // A failed load is being retried; the URL is the one tried again.
  bool retrying() const { return !retry_url_.empty(); }
  const std::string& retry_url() const { return retry_url_; }

 private:
  bool may_substitute(std::string_view url) const;
  void stop_retrying();

  std::string local_origin_;
  std::string start_url_;
  std::string retry_url_;
  std::string failing_url_;  // the address the user or the page asked for
  unsigned failures_ = 0;    // of failing_url_, in a row
  bool probing_ = false;     // the retry is the start address, tried in its place
  bool offline_page_shown_ = false;
  std::string live_url_;  // the page shown, when it came from the network
  std::optional<std::pair<std::string, LoadError>> probed_failure_;
  std::optional<Clock::time_point> last_network_retry_;
  Backoff load_backoff_;
  Backoff crash_backoff_;
  std::optional<Clock::time_point> last_crash_;
};

}  // namespace platform
