// SPDX-License-Identifier: MIT
#include "platform/page_requests.h"

#include <algorithm>
#include <utility>

#include "platform/web_policy.h"
#include "platform/words.h"

namespace platform {
namespace {

// The server's words are shown, not all of them.
constexpr std::size_t MAX_REALM = 160;

bool same_https_origin(std::string_view a, std::string_view b) {
  const std::optional<std::string> first = trust_address(a);
  return first && first == trust_address(b);
}

std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back to the first byte of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

CredentialsDecision CredentialsGate::refuse() {
  ++refused_;
  return CredentialsDecision::Refuse;
}

bool CredentialsGate::declined(std::string_view document) const {
  return declining_ && std::ranges::find(declined_, document) != declined_.end();
}

CredentialsDecision CredentialsGate::challenge(const CredentialsChallenge& c) {
  if (c.for_proxy) return CredentialsDecision::EngineDefault;
  if (!c.main_frame_waiting || !c.target_trusted || !same_https_origin(c.server, c.target)) {
    return refuse();
  }
  if (dialog_open_) return refuse();
  if (c.load == asked_load_ && !c.retry) return refuse();
  if (declined(c.shown_document)) {
    // What this refused load becomes answers for the same document.
    declined_ = {std::string(c.shown_document), std::string(c.target)};
    return refuse();
  }
  declining_ = false;
  dialog_open_ = true;
  asked_load_ = c.load;
  asked_ = {std::string(c.shown_document), std::string(c.target)};
  return CredentialsDecision::Ask;
}

void CredentialsGate::answered(CredentialsAnswer answer) {
  if (!dialog_open_) return;
  dialog_open_ = false;
  if (answer == CredentialsAnswer::Cancelled) {
    declined_ = asked_;
    declining_ = true;
  }
}

CredentialsQuestion credentials_question(std::string_view host, std::uint16_t port,
                                         std::string_view realm) {
  std::string server(host);
  if (port != 443) server.append(":").append(std::to_string(port));
  CredentialsQuestion question{tr("Sign in"),
                               tr_fill("{server} asks you to sign in", {{"server", server}}),
                               "",
                               tr("_User name"),
                               tr("_Password"),
                               tr("_Cancel"),
                               tr("_Sign in")};
  if (!realm.empty()) {
    question.detail = tr_fill("The site says: \u201c{realm}\u201d",
                              {{"realm", cut_at_character(realm, MAX_REALM)}});
  }
  return question;
}

bool NotificationLimiter::admit(std::string_view origin, Clock::time_point now) {
  auto found = due_.find(origin);
  if (found == due_.end()) {
    if (due_.size() >= MAX_ORIGINS) {
      // An origin whose burst is whole again is as good as new.
      std::erase_if(due_, [now](const auto& entry) { return entry.second <= now; });
    }
    if (due_.size() >= MAX_ORIGINS) {
      ++dropped_;
      return false;
    }
    found = due_.emplace(std::string(origin), now).first;
  }
  const Clock::time_point due = std::max(found->second, now);
  if (due - now > (BURST - 1) * INTERVAL) {
    ++dropped_;
    return false;
  }
  found->second = due + INTERVAL;
  return true;
}

std::string escape_notification_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace platform
