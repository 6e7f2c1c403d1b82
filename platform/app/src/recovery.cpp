// SPDX-License-Identifier: MIT
#include "platform/recovery.h"

#include <algorithm>

#include "platform/app_local.h"
#include "platform/url/url.h"

namespace platform {

bool is_network_failure(LoadError error) {
  switch (error) {
    case LoadError::NameNotResolved:
    case LoadError::ConnectionFailed:
    case LoadError::TimedOut:
    case LoadError::Unreachable:
      return true;
    case LoadError::Cancelled:
    case LoadError::Refused:
    case LoadError::Tls:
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
  if (error == LoadError::Cancelled) return std::nullopt;
  if (!is_network_failure(error) || !may_substitute(url)) {
    retry_url_.clear();
    load_backoff_.reset();
    return std::nullopt;
  }
  // While the offline page stands for this URL, a failed retry leaves it in place.
  const bool shown = offline_page_shown_ && retry_url_ == url;
  if (!shown) offline_page_shown_ = false;
  retry_url_ = url;
  return RecoveryStep{retry_url_, load_backoff_.next(), !shown};
}

void Recovery::committed(std::string_view url, bool from_network) {
  if (!from_network && !retry_url_.empty() && url == retry_url_) {
    offline_page_shown_ = true;
    return;
  }
  offline_page_shown_ = false;
  retry_url_.clear();
  load_backoff_.reset();
}

std::optional<RecoveryStep> Recovery::connectivity_changed(bool available) {
  if (!available || retry_url_.empty()) return std::nullopt;
  load_backoff_.reset();
  return RecoveryStep{retry_url_, std::chrono::milliseconds{0}, false};
}

std::optional<RecoveryStep> Recovery::web_process_ended(std::string_view page_url,
                                                        Clock::time_point now) {
  // The document died with its process, the offline page included.
  offline_page_shown_ = false;
  const bool repeated = last_crash_ && now - *last_crash_ < STABLE_PERIOD;
  last_crash_ = now;
  if (!repeated) crash_backoff_.reset();
  const std::string url = retry_url_.empty() ? std::string(page_url) : retry_url_;
  if (url.empty()) return std::nullopt;
  if (!repeated) return RecoveryStep{url, std::chrono::milliseconds{0}, false};
  return RecoveryStep{url, crash_backoff_.next(), may_substitute(url)};
}

}  // namespace platform
