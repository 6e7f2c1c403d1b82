// SPDX-License-Identifier: MIT
#include "platform/recovery.h"

#include <algorithm>

#include "platform/app_local.h"
#include "platform/url/url.h"
#include "platform/words.h"

namespace platform {

bool is_network_failure(LoadError error) {
  switch (error) {
    case LoadError::NameNotResolved:
    case LoadError::ConnectionFailed:
    case LoadError::TimedOut:
    case LoadError::Unreachable:
      return true;
    case LoadError::Cancelled:
    case LoadError::Aborted:
    case LoadError::Download:
    case LoadError::HandedOff:
    case LoadError::Refused:
    case LoadError::Tls:
    case LoadError::HttpError:
    case LoadError::Other:
      return false;
  }
  return false;
}

std::chrono::seconds Backoff::next() {
  const std::chrono::seconds wait = std::min(FIRST * (1U << doublings_), LONGEST);
  if (wait < LONGEST) ++doublings_;
  return wait;
}

bool Recovery::may_substitute(std::string_view url) const {
  auto parsed = url::parse(url);
  return parsed && parsed->scheme() == "https" && origin_of(*parsed) != local_origin_;
}

std::optional<RecoveryStep> Recovery::load_failed(std::string_view url, LoadError error) {
  switch (error) {
    case LoadError::Cancelled:
    case LoadError::Download:
    case LoadError::HandedOff:
      return std::nullopt;
    default:
      break;
  }
  if (!is_network_failure(error) || !may_substitute(url)) {
    stop_retrying();
    return std::nullopt;
  }
  // While the offline page stands for this URL, a failed retry leaves it in place.
  const bool shown = offline_page_shown_ && retry_url_ == url;
  if (!shown) offline_page_shown_ = false;
  if (url != retry_url_) {
    failing_url_ = url;
    failures_ = 0;
    probing_ = false;
  }
  if (probing_) {
    // The start address failed too: the service is out of reach, so the
    // address asked for is what comes back with it.
    probing_ = false;
    failures_ = 0;
  } else if (++failures_ >= GIVE_WAY_AFTER && failing_url_ != start_url_ &&
             may_substitute(start_url_)) {
    probing_ = true;
  }
  retry_url_ = probing_ ? start_url_ : failing_url_;
  return RecoveryStep{retry_url_, load_backoff_.next(), !shown};
}

namespace {

LoadFailureAction action(LoadFailureAction::Kind kind, std::optional<RecoveryStep> step = {},
                         std::string notice = {}) {
  return {kind, std::move(step), std::move(notice)};
}

}  // namespace

std::string failed_link_notice(LoadError error) {
  switch (error) {
    case LoadError::NameNotResolved:
    case LoadError::ConnectionFailed:
    case LoadError::TimedOut:
    case LoadError::Unreachable:
      return tr("The link could not be opened: its server did not answer.");
    case LoadError::Tls:
      return tr("The link could not be opened: its secure connection failed.");
    case LoadError::Aborted:
    case LoadError::HttpError:
    case LoadError::Other:
      return tr("The link could not be opened.");
    case LoadError::Cancelled:
    case LoadError::Download:
    case LoadError::HandedOff:
    case LoadError::Refused:
      break;
  }
  return {};
}

LoadFailureAction Recovery::failure_action(std::string_view url, LoadError error) {
  switch (error) {
    case LoadError::Cancelled:
    case LoadError::Download:
    case LoadError::HandedOff:
      return {};
    default:
      break;
  }
  // While retrying, the page shown is the offline page or an old one: the
  // failure belongs to the recovery under way.
  if (!live_url_.empty() && live_url_ != url && retry_url_.empty()) {
    probed_failure_.reset();
    if (is_network_failure(error) && may_substitute(url) && may_substitute(start_url_)) {
      probed_failure_.emplace(std::string(url), error);
      return action(LoadFailureAction::Kind::ProbeService);
    }
    // A refusal stays as silent as the navigation rule's own.
    return action(LoadFailureAction::Kind::KeepPage, std::nullopt, failed_link_notice(error));
  }
  auto step = load_failed(url, error);
  if (!step) return {};
  return action(LoadFailureAction::Kind::Recover, std::move(step));
}

LoadFailureAction Recovery::service_probed(bool answered) {
  if (!probed_failure_) return {};
  auto [url, error] = std::move(*probed_failure_);
  probed_failure_.reset();
  if (answered) {
    return action(LoadFailureAction::Kind::KeepPage, std::nullopt, failed_link_notice(error));
  }
  // The service is out of reach: the page cannot be used either.
  live_url_.clear();
  auto step = load_failed(url, error);
  if (!step) return {};
  return action(LoadFailureAction::Kind::Recover, std::move(step));
}

void Recovery::committed(std::string_view url, bool from_network) {
  probed_failure_.reset();
  // Only a remote page holds work a failed link must not take; the shell's
  // own local pages come back from the program as they were.
  if (from_network && may_substitute(url)) {
    live_url_ = url;
  } else {
    live_url_.clear();
  }
  if (!from_network && !retry_url_.empty() && (url == retry_url_ || url == failing_url_)) {
    offline_page_shown_ = true;
    return;
  }
  stop_retrying();
}

void Recovery::stop_retrying() {
  offline_page_shown_ = false;
  retry_url_.clear();
  failing_url_.clear();
  failures_ = 0;
  probing_ = false;
  load_backoff_.reset();
}

std::optional<RecoveryStep> Recovery::connectivity_changed(bool available, Clock::time_point now) {
  if (!available || retry_url_.empty()) return std::nullopt;
  if (last_network_retry_ && now - *last_network_retry_ < NETWORK_SETTLE) return std::nullopt;
  last_network_retry_ = now;
  load_backoff_.reset();
  failures_ = 0;  // those were the network's, not the address's
  if (probing_) {
    probing_ = false;
    retry_url_ = failing_url_;
  }
  return RecoveryStep{retry_url_, std::chrono::milliseconds{0}, false};
}

std::optional<RecoveryStep> Recovery::web_process_ended(std::string_view page_url,
                                                        Clock::time_point now) {
  // The document died with its process, the offline page included.
  offline_page_shown_ = false;
  live_url_.clear();
  probed_failure_.reset();
  const bool repeated = last_crash_ && now - *last_crash_ < STABLE_PERIOD;
  last_crash_ = now;
  if (!repeated) crash_backoff_.reset();
  const std::string url = retry_url_.empty() ? std::string(page_url) : retry_url_;
  if (url.empty()) return std::nullopt;
  if (!repeated) return RecoveryStep{url, std::chrono::milliseconds{0}, false};
  return RecoveryStep{url, crash_backoff_.next(), may_substitute(url)};
}

}  // namespace platform
