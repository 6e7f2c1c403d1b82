// SPDX-License-Identifier: MIT
#include "platform/web_policy.h"

#include <algorithm>

#include "platform/url/url.h"

namespace platform {
namespace {

std::optional<std::string> origin_of_text(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  std::string origin = parsed->origin();
  if (origin == "null") return std::nullopt;
  return origin;
}

}  // namespace

std::optional<std::string> trust_address(std::string_view document_url) {
  auto parsed = url::parse(document_url);
  if (!parsed) return std::nullopt;
  std::string origin = parsed->origin();
  if (!origin.starts_with("https://")) return std::nullopt;  // "null" for an opaque one
  return origin + "/";
}

bool may_ask_for_unknown_frame(std::string_view capability) { return capability != "clipboard"; }

bool frame_may_load(std::string_view target_url, const AppLocalOrigin& local) {
  auto parsed = url::parse(target_url);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  if (scheme == "https" || scheme == "http" || scheme == "about" || scheme == "data" ||
      scheme == "blob") {
    return true;
  }
  return scheme == local.scheme ||
         std::ranges::find(local.served_schemes, scheme) != local.served_schemes.end();
}

bool top_document_started(const DownloadFacts& facts) {
  if (facts.fetch_dest && url::ascii_iequals(*facts.fetch_dest, "document")) return true;
  // A blob: address carries the origin of the document that made it, which
  // the URL parser reports as the blob's origin.
  const auto top = origin_of_text(facts.top_document_url);
  const auto source = origin_of_text(facts.url);
  return top && source && *top == *source;
}

DownloadDecision DownloadGate::request(const DownloadFacts& facts, DownloadId id) {
  if (!facts.user_gesture && !(facts.top_document_trusted && top_document_started(facts))) {
    ++refused_;
    return DownloadDecision::RefuseNoGesture;
  }
  if (!dialog_open_) {
    dialog_open_ = true;
    return DownloadDecision::Ask;
  }
  if (queue_.size() < queue_limit_) {
    queue_.push_back(id);
    return DownloadDecision::Queue;
  }
  ++refused_;
  return DownloadDecision::RefuseDialogOpen;
}

std::optional<DownloadId> DownloadGate::dialog_closed() {
  if (queue_.empty()) {
    dialog_open_ = false;
    return std::nullopt;
  }
  const DownloadId next = queue_.front();
  queue_.pop_front();
  return next;
}

void DownloadGate::forget(DownloadId id) { std::erase(queue_, id); }

HangWatch::Action HangWatch::unresponsive(Clock::time_point now) {
  if (reports_ == HangReports::Repeated && last_report_ && now - *last_report_ >= REPORT_SILENCE) {
    // The page answered in between: this is a new episode.
    const Action ended = end_episode();
    since_ = now;
    last_report_ = now;
    return ended;
  }
  if (!since_) since_ = now;
  last_report_ = now;
  return check(now);
}

HangWatch::Action HangWatch::responsive() { return end_episode(); }

HangWatch::Action HangWatch::check(Clock::time_point now) {
  if (!since_) return Action::None;
  if (reports_ == HangReports::Repeated && last_report_ && now - *last_report_ >= REPORT_SILENCE) {
    return end_episode();
  }
  if (!asking_ && now - *since_ >= PATIENCE) {
    asking_ = true;
    return Action::Ask;
  }
  return Action::None;
}

std::optional<HangWatch::Clock::time_point> HangWatch::next_check() const {
  if (!since_) return std::nullopt;
  std::optional<Clock::time_point> next;
  if (!asking_) next = *since_ + PATIENCE;
  if (reports_ == HangReports::Repeated && last_report_) {
    const auto silent = *last_report_ + REPORT_SILENCE;
    next = next ? std::min(*next, silent) : silent;
  }
  return next;
}

void HangWatch::keep_waiting(Clock::time_point now) {
  asking_ = false;
  if (since_) since_ = now;
}

void HangWatch::reloading() {
  asking_ = false;
  since_.reset();
  last_report_.reset();
}

HangWatch::Action HangWatch::end_episode() {
  const bool was_asking = asking_;
  asking_ = false;
  since_.reset();
  last_report_.reset();
  return was_asking ? Action::Dismiss : Action::None;
}

}  // namespace platform
