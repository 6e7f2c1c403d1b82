// SPDX-License-Identifier: MIT
// What a web view may do besides showing the pages the navigation handler
// allows: which documents speak for the service, which frame navigations
// load, which downloads may ask the user where to save, and when a page that
// stopped answering is put to the user.
// Pure rules, the same for every engine; the backends report what their
// engine tells and apply the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_local.h"

namespace platform {

// A document's trust is its origin, never its address: what the shell grants
// beyond showing a page (prompts, pointer lock, downloads without a gesture,
// credentials) goes to a document whose origin is https and whose origin's
// address the navigation rule allows. This is that address, "https://host/"
// or "https://host:port/"; a blob: document carries its creator's origin. An
// opaque origin (data:, about:, a sandboxed frame), any other scheme and an
// address that does not parse have none, so they are never the service.
std::optional<std::string> trust_address(std::string_view document_url);

// Whether a permission request for `capability` (in the names the permission
// store keeps) may be put to the user when the engine does not say which
// frame asks, so that the top document's origin would answer. A frame asks
// for most kinds only as far as the top document lets it (its allow
// attribute, which the engine enforces); the clipboard's it asks for itself,
// so it would read the clipboard under the top document's name: refused.
bool may_ask_for_unknown_frame(std::string_view capability);

// Whether a frame may navigate to `target_url`. Frames load pages of any
// host, but only through schemes the engine shows itself (and the app-local
// one); anything else (mailto:, another program's scheme) would leave the
// program. An address that does not parse is refused.
bool frame_may_load(std::string_view target_url, const AppLocalOrigin& local);

// What the engine tells about a download as it starts.
struct DownloadFacts {
  std::string_view url;               // what is downloaded
  std::string_view top_document_url;  // the document the window shows
  bool user_gesture = false;          // a navigation the user started led to it
  // The request's Sec-Fetch-Dest, where the engine tells: "document" only
  // for the top frame's own navigation.
  std::optional<std::string_view> fetch_dest;
  bool top_document_trusted = false;  // it speaks for the service (document_trusted)
};

// Whether the top document itself started the download: the top frame's
// own navigation, an address of the top document's origin, or a blob: it
// made. A frame of another origin, whatever it fetches from its own host,
// never counts. Without a gesture, this counts only for a trusted top document.
bool top_document_started(const DownloadFacts& facts);

enum class DownloadDecision : std::uint8_t {
  Ask,               // show the one save dialog; nothing is written before the user confirms
  Queue,             // a save dialog is open: this one is asked in turn, after it
  RefuseNoGesture,   // no user gesture, and the top document did not start it
  RefuseDialogOpen,  // a save dialog is open and no more may wait for their turn
};

// Names a download that waits for its turn; the backend chooses them.
using DownloadId = std::uint64_t;

// The downloads of one window: at most one save dialog at a time, and up
// to queue_limit more downloads waiting to be asked in turn, so that one
// click that starts several gets a dialog for each, while a page cannot
// pile up questions without end.
class DownloadGate {
 public:
  static constexpr std::size_t QUEUE_LIMIT = 8;

  explicit DownloadGate(std::size_t queue_limit = 0) : queue_limit_(queue_limit) {}
  DownloadDecision request(const DownloadFacts& facts, DownloadId id = 0);
  // The dialog that request() allowed is gone, whatever the answer: the next
  // download in turn, whose dialog counts as open from now, if one waits.
  std::optional<DownloadId> dialog_closed();
  // A download that waited for its turn went before it (its window closed).
  void forget(DownloadId id);
  bool dialog_open() const { return dialog_open_; }
  std::size_t queued() const { return queue_.size(); }
  // Downloads refused so far, for one bounded diagnostic.
  std::uint64_t refused() const { return refused_; }

 private:
  std::size_t queue_limit_;
  std::deque<DownloadId> queue_;
  bool dialog_open_ = false;
  std::uint64_t refused_ = 0;
};

// How an engine tells that a page stopped answering.
enum class HangReports : std::uint8_t {
  OnChange,  // once when it stops and once when it answers again
  Repeated,  // every few seconds while it does not answer, nothing after
};

// A page that stops answering is never reloaded by itself: after PATIENCE of
// continuous unresponsiveness the user is asked (Wait or Reload), and the
// question goes away by itself when the page answers again.
class HangWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds PATIENCE{15};
  // With repeated reports, a page reported nothing for this long answers again.
  static constexpr std::chrono::seconds REPORT_SILENCE{10};

  enum class Action : std::uint8_t { None, Ask, Dismiss };

  explicit HangWatch(HangReports reports) : reports_(reports) {}

  // The engine reports that the page does not answer.
  Action unresponsive(Clock::time_point now);
  // The engine reports that it answers again.
  Action responsive();
  // The backend's timer, due at next_check(): asks once PATIENCE has passed,
  // and with repeated reports ends the episode once they stopped.
  Action check(Clock::time_point now);
  // When check() should run next; nothing while the page answers.
  std::optional<Clock::time_point> next_check() const;
  // The user chose Wait: asked again after another PATIENCE.
  void keep_waiting(Clock::time_point now);
  // The user chose Reload: the backend ends the page's process and loads it again.
  void reloading();

  bool asking() const { return asking_; }

 private:
  Action end_episode();

  HangReports reports_;
  std::optional<Clock::time_point> since_;  // unresponsive since
  std::optional<Clock::time_point> last_report_;
  bool asking_ = false;
};

}  // namespace platform
