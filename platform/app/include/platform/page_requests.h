// SPDX-License-Identifier: MIT
// What a page may cause outside its own view without asking for a
// permission: a sign-in dialog when a server challenges a request for
// credentials, and desktop notifications once notifications are granted.
// Pure rules, the same for every engine; the backends report what their
// engine tells and apply the answer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What the engine tells about a credentials challenge. It does not say which
// request met it: only the challenging server and, at that moment, the main
// frame's load.
struct CredentialsChallenge {
  bool for_proxy = false;           // the user's own proxy asks, not a page's server
  std::string_view server;          // the challenging server's origin, "https://host[:port]"
  bool retry = false;               // the server refused credentials given for this request
  bool main_frame_waiting = false;  // the main frame's load waits for its document
  std::string_view target;          // the URL that load fetches
  bool target_trusted = false;      // the document it loads speaks for the service
  std::uint64_t load = 0;           // that load: one number for all it meets
  std::string_view shown_document;  // the URL of the document the window shows
};

enum class CredentialsDecision : std::uint8_t {
  EngineDefault,  // the engine's own handling (a proxy)
  Ask,            // show the one sign-in dialog
  Refuse,         // the request goes on without credentials, unasked
};

enum class CredentialsAnswer : std::uint8_t {
  Given,      // the user signed in
  Cancelled,  // the user cancelled or closed the dialog
  Withdrawn,  // the engine gave the request up (the load went away)
};

// The sign-in dialogs of one window. A challenge asks the user only when met
// while the main frame waits for its document, from the https origin that
// document loads from, and that document is trusted: then it is the main
// frame's own request as far as can be told, whereas a frame or a sub-resource
// could be anyone's. One dialog at a time and one per load, a retry after
// refused credentials aside. After a Cancel, the document shown and the one
// the load becomes do not ask again, nor do the documents their refused loads
// become, until a document of another address is shown.
class CredentialsGate {
 public:
  CredentialsDecision challenge(const CredentialsChallenge& challenge);
  // The dialog that challenge() allowed is gone, with this answer.
  void answered(CredentialsAnswer answer);
  bool dialog_open() const { return dialog_open_; }
  // Challenges refused so far, for one bounded diagnostic.
  std::uint64_t refused() const { return refused_; }

 private:
  CredentialsDecision refuse();
  bool declined(std::string_view document) const;

  bool dialog_open_ = false;
  std::optional<std::uint64_t> asked_load_;
  std::array<std::string, 2> asked_;  // the document shown and the target when asked
  // After a Cancel: the documents that do not ask again.
  std::array<std::string, 2> declined_;
  bool declining_ = false;
  std::uint64_t refused_ = 0;
};

// The words of the sign-in dialog for a challenge of host:port.
struct CredentialsQuestion {
  std::string title;
  std::string text;    // who asks
  std::string detail;  // the server's own words (its realm), when it gave any
  std::string user_label;
  std::string password_label;
  std::string cancel_label;   // "_" before the access key, as GTK writes it
  std::string sign_in_label;  // the default button
};

CredentialsQuestion credentials_question(std::string_view host, std::uint16_t port,
                                         std::string_view realm);

// Desktop notifications per origin: a burst of BURST, then one every
// INTERVAL; what goes over is dropped and counted.
class NotificationLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int BURST = 5;
  static constexpr std::chrono::seconds INTERVAL{2};
  // Origins kept at once; a new origin beyond them is dropped until one has
  // recovered its whole burst.
  static constexpr std::size_t MAX_ORIGINS = 32;

  // Whether a notification `origin` shows at `now` goes to the desktop.
  bool admit(std::string_view origin, Clock::time_point now);
  // Notifications dropped so far, for one bounded diagnostic.
  std::uint64_t dropped() const { return dropped_; }

 private:
  // Per origin, when its burst would be whole again less one INTERVAL per
  // notification still counted (the generic cell rate algorithm).
  std::map<std::string, Clock::time_point, std::less<>> due_;
  std::uint64_t dropped_ = 0;
};

// Text for a notification body that the desktop's notification service
// reads as markup: & < > as entities, so that it shows as it was written.
std::string escape_notification_markup(std::string_view text);

}  // namespace platform
