// SPDX-License-Identifier: MIT
// What a page may open as a dialog: the print dialog, and script dialogs
// (alert, confirm, prompt). Pure rules, the same for every engine, with the
// time given by the caller; the backends report who asks, as far as their
// engine tells, draw what these rules allow and answer the rest as dismissed.
// Neither kind of dialog is modal, so closing the window always wins.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Who asks for the print dialog.
enum class PrintAsker : std::uint8_t {
  User,         // the user's own print command (the print key)
  TopDocument,  // the top document's own print(), as the engine tells
  Page,         // a page's print(), and the engine cannot say which document's
};

struct PrintFacts {
  PrintAsker asker = PrintAsker::Page;
  bool top_document_trusted = false;  // the top document speaks for the service (document_trusted)
};

enum class PrintDecision : std::uint8_t {
  Show,              // show the one print dialog; nothing is printed before the user confirms
  RefuseNoGesture,   // a page asked without a user gesture, and not as the trusted top document
  RefuseDialogOpen,  // a print dialog is open already
};

// The print dialogs of one window: one at a time. A page opens one as the
// trusted top document, or on a user gesture in the web view; one gesture
// opens at most one, so a frame that asks in a loop gets nothing.
class PrintGate {
 public:
  using Clock = std::chrono::steady_clock;
  // A gesture counts for a request this soon after it.
  static constexpr std::chrono::seconds GESTURE_LIFETIME{2};

  // A click or a key in the web view.
  void user_gesture(Clock::time_point now) { gesture_ = now; }
  PrintDecision request(const PrintFacts& facts, Clock::time_point now);
  // The dialog that request() allowed is gone, whatever the answer.
  void dialog_closed() { dialog_open_ = false; }
  bool dialog_open() const { return dialog_open_; }
  // Requests refused so far, for one bounded diagnostic.
  std::uint64_t refused() const { return refused_; }

 private:
  std::optional<Clock::time_point> gesture_;
  bool dialog_open_ = false;
  std::uint64_t refused_ = 0;
};

struct ScriptDialogFacts {
  // The asking document's URL; nothing where the engine cannot say which
  // document asks.
  std::optional<std::string_view> asker_url;
  bool asker_trusted = false;  // that document speaks for the service (document_trusted)
};

enum class ScriptDialogDecision : std::uint8_t {
  Show,
  RefuseUnknownAsker,  // the engine cannot say which document asks
  RefuseUntrusted,     // the asking document does not speak for the service
  RefuseDialogOpen,    // a script dialog is open already
  RefuseBackToBack,    // the document opened too many one after another
};

// A script dialog's title: the origin of the document that asks, so a
// password typed into a prompt goes where the title says. Nothing for an
// opaque origin or an address that does not parse.
std::optional<std::string> script_dialog_title(std::string_view asker_url);

// The script dialogs of one window: one at a time, only for a document that
// speaks for the service, and a document that opens them back to back is
// stopped after BACK_TO_BACK_LIMIT: the rest are answered as dismissed
// without showing, until the document changes.
class ScriptDialogGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t BACK_TO_BACK_LIMIT = 3;
  // A dialog asked for this soon after the one before closed follows it back to back.
  static constexpr std::chrono::seconds BACK_TO_BACK_GAP{3};

  ScriptDialogDecision request(const ScriptDialogFacts& facts, Clock::time_point now);
  // The dialog that request() allowed is gone, whatever the answer.
  void dialog_closed(Clock::time_point now);
  // A new document in the window starts with a clean record.
  void document_changed();
  bool dialog_open() const { return dialog_open_; }
  // Requests refused so far, for one bounded diagnostic.
  std::uint64_t refused() const { return refused_; }

 private:
  bool dialog_open_ = false;
  bool stopped_ = false;
  std::size_t run_ = 0;  // dialogs shown back to back
  std::optional<Clock::time_point> closed_at_;
  std::uint64_t refused_ = 0;
};

}  // namespace platform
