// SPDX-License-Identifier: MIT
#include "platform/recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char LOCAL[] = "app://localhost";
constexpr char PAGE[] = "https://work.example.com/desk?x=1";
constexpr char OTHER[] = "https://www.example.com/next";
constexpr char START[] = "https://work.example.com/";
const Recovery::Clock::time_point T0{};

TEST(Backoff, DoublesFromOneSecondAndStaysAtThirty) {
  Backoff backoff;
  std::vector<long> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(backoff.next().count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30, 30}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), seconds{1});
}

TEST(Recovery, OnlyNetworkFailuresOfHttpsLoadsAreRetried) {
  struct Case {
    const char* url;
    LoadError error;
    bool retried;
  };
  const Case cases[] = {
      {PAGE, LoadError::NameNotResolved, true},
      {PAGE, LoadError::ConnectionFailed, true},
      {PAGE, LoadError::TimedOut, true},
      {PAGE, LoadError::Unreachable, true},
      // Certificates are never retried in a loop; refusals stay silent.
      {PAGE, LoadError::Tls, false},
      {PAGE, LoadError::Refused, false},
      {PAGE, LoadError::Other, false},
      {PAGE, LoadError::Cancelled, false},
      // A download or a hand-off leaves the page as it was; an abort is no outage.
      {PAGE, LoadError::Download, false},
      {PAGE, LoadError::HandedOff, false},
      {PAGE, LoadError::Aborted, false},
      {PAGE, LoadError::HttpError, false},
      // Substituted content takes the failed URL's origin: never a local or a plain one.
      {"http://work.example.com/", LoadError::ConnectionFailed, false},
      {"app://localhost/index.html", LoadError::ConnectionFailed, false},
      {"about:blank", LoadError::Other, false},
      {"not a url", LoadError::NameNotResolved, false},
  };
  for (const Case& c : cases) {
    Recovery recovery(LOCAL, START);
    const auto step = recovery.load_failed(c.url, c.error);
    EXPECT_EQ(step.has_value(), c.retried) << c.url << " " << static_cast<int>(c.error);
    EXPECT_EQ(recovery.retrying(), c.retried) << c.url;
    if (step) {
      EXPECT_EQ(*step, (RecoveryStep{c.url, seconds{1}, true}));
    }
  }
  // A local origin that happens to be https is never substituted either.
  Recovery https_local("https://app.localhost", START);
  EXPECT_FALSE(https_local.load_failed("https://app.localhost/", LoadError::ConnectionFailed));
}

TEST(Recovery, RetriesBackOffBehindOneOfflinePageUntilARealPageCommits) {
  Recovery recovery(LOCAL, START);
  ASSERT_EQ(recovery.load_failed(PAGE, LoadError::NameNotResolved),
            (RecoveryStep{PAGE, seconds{1}, true}));
  recovery.committed(PAGE, false);  // the offline page, in place of PAGE
  EXPECT_TRUE(recovery.retrying());
  // Failed retries leave the offline page standing and wait longer each time.
  // The address tried is the step's: after a few tries, the start address.
  std::vector<long> waits;
  std::string url = PAGE;
  for (int i = 0; i < 6; ++i) {
    const auto step = recovery.load_failed(url, LoadError::ConnectionFailed);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->show_offline_page);
    waits.push_back(std::chrono::duration_cast<seconds>(step->delay).count());
    url = step->url;
  }
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 30, 30}));
  // A cancelled retry changes nothing.
  EXPECT_FALSE(recovery.load_failed(url, LoadError::Cancelled));
  EXPECT_TRUE(recovery.retrying());

  recovery.committed(url, true);
  EXPECT_FALSE(recovery.retrying());
  EXPECT_FALSE(recovery.connectivity_changed(true, T0));
  // A later navigation that fails starts afresh.
  EXPECT_EQ(recovery.load_failed(OTHER, LoadError::ConnectionFailed),
            (RecoveryStep{OTHER, seconds{1}, true}));
}

TEST(Recovery, ConnectivityBackRetriesAtOnceAndRestartsTheBackoff) {
  Recovery recovery(LOCAL, START);
  EXPECT_FALSE(recovery.connectivity_changed(true, T0));
  recovery.load_failed(PAGE, LoadError::Unreachable);
  recovery.committed(PAGE, false);
  recovery.load_failed(PAGE, LoadError::Unreachable);
  recovery.load_failed(PAGE, LoadError::Unreachable);
  EXPECT_FALSE(recovery.connectivity_changed(false, T0));
  EXPECT_EQ(recovery.connectivity_changed(true, T0), (RecoveryStep{PAGE, milliseconds{0}, false}));
  EXPECT_EQ(recovery.load_failed(PAGE, LoadError::Unreachable),
            (RecoveryStep{PAGE, seconds{1}, false}));
}

TEST(Recovery, AnyOtherFailureEndsRetrying) {
  for (LoadError error : {LoadError::Tls, LoadError::Refused, LoadError::Other, LoadError::Aborted,
                          LoadError::HttpError}) {
    Recovery recovery(LOCAL, START);
    recovery.load_failed(PAGE, LoadError::ConnectionFailed);
    recovery.committed(PAGE, false);
    EXPECT_FALSE(recovery.load_failed(PAGE, error));
    EXPECT_FALSE(recovery.retrying());
    EXPECT_FALSE(recovery.connectivity_changed(true, T0));
  }
}

TEST(Recovery, ADownloadOrHandOffWhileRetryingChangesNothing) {
  for (LoadError error : {LoadError::Download, LoadError::HandedOff, LoadError::Cancelled}) {
    Recovery recovery(LOCAL, START);
    recovery.load_failed(PAGE, LoadError::ConnectionFailed);
    EXPECT_FALSE(recovery.load_failed(PAGE, error));
    EXPECT_EQ(recovery.retry_url(), PAGE);
    EXPECT_EQ(recovery.load_failed(PAGE, LoadError::ConnectionFailed),
              (RecoveryStep{PAGE, seconds{2}, true}));
  }
}

TEST(Recovery, AnAddressThatKeepsFailingGivesWayToTheStartAddress) {
  Recovery recovery(LOCAL, START);
  const std::string failing = "https://work.example.com:8443/broken";
  std::vector<std::string> tried;
  auto step = recovery.load_failed(failing, LoadError::ConnectionFailed);
  recovery.committed(failing, false);
  for (unsigned i = 0; i < Recovery::GIVE_WAY_AFTER && step; ++i) {
    tried.push_back(step->url);
    if (step->url == START) break;
    step = recovery.load_failed(step->url, LoadError::ConnectionFailed);
  }
  std::vector<std::string> expected(Recovery::GIVE_WAY_AFTER - 1, failing);
  expected.push_back(START);
  EXPECT_EQ(tried, expected);
  EXPECT_FALSE(step->show_offline_page);
  // The service answers: retrying ends there.
  recovery.committed(START, true);
  EXPECT_FALSE(recovery.retrying());
}

TEST(Recovery, WhenTheStartAddressFailsTooTheAddressAskedForComesBack) {
  Recovery recovery(LOCAL, START);
  std::vector<std::string> tried;
  auto step = recovery.load_failed(PAGE, LoadError::Unreachable);
  for (int i = 0; i < 2 * static_cast<int>(Recovery::GIVE_WAY_AFTER) + 1; ++i) {
    tried.push_back(step->url);
    step = recovery.load_failed(step->url, LoadError::Unreachable);
  }
  std::vector<std::string> expected(Recovery::GIVE_WAY_AFTER - 1, PAGE);
  expected.push_back(START);
  expected.insert(expected.end(), Recovery::GIVE_WAY_AFTER, PAGE);
  expected.push_back(START);
  EXPECT_EQ(tried, expected);
  // Back-off keeps growing across the probes.
  EXPECT_EQ(step->delay, Backoff::LONGEST);
  // A network that comes back retries the address asked for, not the probe.
  Recovery probing(LOCAL, START);
  step = probing.load_failed(PAGE, LoadError::Unreachable);
  while (step->url != START) step = probing.load_failed(step->url, LoadError::Unreachable);
  EXPECT_EQ(probing.connectivity_changed(true, T0)->url, PAGE);
  // The start address itself is retried for as long as it fails.
  Recovery offline(LOCAL, START);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(offline.load_failed(START, LoadError::NameNotResolved)->url, START);
  }
}

TEST(Recovery, NetworkChangesRetryAtMostOncePerSettlingInterval) {
  Recovery recovery(LOCAL, START);
  recovery.load_failed(PAGE, LoadError::Unreachable);
  int retries = 0;
  // Routes change ten times a second for twenty seconds.
  for (int tenth = 0; tenth < 200; ++tenth) {
    const auto now = T0 + milliseconds{100 * tenth};
    if (recovery.connectivity_changed(true, now)) ++retries;
  }
  EXPECT_EQ(retries, 20 / Recovery::NETWORK_SETTLE.count());
}

TEST(Recovery, AnEndedWebProcessReloadsAtOnceAndBacksOffWhenItKeepsEnding) {
  Recovery recovery(LOCAL, START);
  const Recovery::Clock::time_point start{};
  EXPECT_EQ(recovery.web_process_ended(PAGE, start), (RecoveryStep{PAGE, milliseconds{0}, false}));
  std::vector<long> waits;
  auto now = start;
  for (int i = 0; i < 7; ++i) {
    now += seconds{5};
    const auto step = recovery.web_process_ended(PAGE, now);
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->show_offline_page);
    waits.push_back(std::chrono::duration_cast<seconds>(step->delay).count());
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  // A process that stayed up for a while is reloaded at once again.
  now += Recovery::STABLE_PERIOD;
  EXPECT_EQ(recovery.web_process_ended(PAGE, now), (RecoveryStep{PAGE, milliseconds{0}, false}));
  // Nothing had committed: nothing to reload.
  EXPECT_FALSE(Recovery(LOCAL, START).web_process_ended("", start));
}

TEST(Recovery, AnEndedWebProcessWhileOfflineReloadsTheUrlBeingRetried) {
  Recovery recovery(LOCAL, START);
  recovery.load_failed(PAGE, LoadError::NameNotResolved);
  recovery.committed(PAGE, false);
  const Recovery::Clock::time_point now{};
  EXPECT_EQ(recovery.web_process_ended("about:blank", now),
            (RecoveryStep{PAGE, milliseconds{0}, false}));
  // The offline page died with the process: the next failure shows it again.
  EXPECT_EQ(recovery.load_failed(PAGE, LoadError::NameNotResolved),
            (RecoveryStep{PAGE, seconds{2}, true}));
  // A local page that keeps crashing is reloaded later, without a substitute.
  Recovery local(LOCAL, START);
  local.web_process_ended("app://localhost/", now);
  EXPECT_EQ(local.web_process_ended("app://localhost/", now + seconds{1}),
            (RecoveryStep{"app://localhost/", seconds{1}, false}));
}

TEST(Recovery, AFailedLinkAwayFromALivePageKeepsIt) {
  using Kind = LoadFailureAction::Kind;
  constexpr char LINK[] = "https://www.example.com:8443/expired";
  struct Case {
    const char* name;
    const char* live;  // committed from the network before the failure; null for none
    const char* url;
    LoadError error;
    Kind kind;
    bool notice;
  };
  const Case cases[] = {
      {"a network failure asks whether the service answers", PAGE, LINK,
       LoadError::ConnectionFailed, Kind::ProbeService, false},
      {"... whatever its kind", PAGE, LINK, LoadError::NameNotResolved, Kind::ProbeService, false},
      {"a secure connection that fails is never retried, and the page stays", PAGE, LINK,
       LoadError::Tls, Kind::KeepPage, true},
      {"an answer cut short", PAGE, LINK, LoadError::Aborted, Kind::KeepPage, true},
      {"a refusal stays silent", PAGE, LINK, LoadError::Refused, Kind::KeepPage, false},
      {"a link that is not https cannot be retried: the page stays", PAGE,
       "http://www.example.com/", LoadError::ConnectionFailed, Kind::KeepPage, true},
      {"a download leaves it to the engine", PAGE, LINK, LoadError::Download, Kind::EngineDefault,
       false},
      {"a cancelled load too", PAGE, LINK, LoadError::Cancelled, Kind::EngineDefault, false},
      // The page's own document failing, or nothing live to keep: recovery as before.
      {"the page's own document", PAGE, PAGE, LoadError::ConnectionFailed, Kind::Recover, false},
      {"the first load", nullptr, START, LoadError::ConnectionFailed, Kind::Recover, false},
      {"the first load's certificate", nullptr, START, LoadError::Tls, Kind::EngineDefault, false},
  };
  for (const Case& c : cases) {
    Recovery recovery(LOCAL, START);
    if (c.live != nullptr) recovery.committed(c.live, true);
    const LoadFailureAction action = recovery.failure_action(c.url, c.error);
    EXPECT_EQ(action.kind, c.kind) << c.name;
    EXPECT_EQ(!action.notice.empty(), c.notice) << c.name;
    EXPECT_EQ(action.step.has_value(), c.kind == Kind::Recover) << c.name;
    EXPECT_EQ(recovery.retrying(), c.kind == Kind::Recover) << c.name;
  }
}

TEST(Recovery, AFailedLinkIsRecoveredOnlyWhenTheServiceDoesNotAnswerEither) {
  using Kind = LoadFailureAction::Kind;
  const std::string notice = failed_link_notice(LoadError::ConnectionFailed);
  ASSERT_FALSE(notice.empty());

  Recovery answers(LOCAL, START);
  answers.committed(PAGE, true);
  ASSERT_EQ(answers.failure_action(OTHER, LoadError::ConnectionFailed).kind, Kind::ProbeService);
  EXPECT_EQ(answers.service_probed(true),
            (LoadFailureAction{Kind::KeepPage, std::nullopt, notice}));
  EXPECT_FALSE(answers.retrying());
  // Only once: a late second answer changes nothing.
  EXPECT_EQ(answers.service_probed(false).kind, Kind::EngineDefault);

  // The service is out of reach: the link is retried behind the offline page.
  Recovery down(LOCAL, START);
  down.committed(PAGE, true);
  down.failure_action(OTHER, LoadError::ConnectionFailed);
  const LoadFailureAction recovered = down.service_probed(false);
  EXPECT_EQ(recovered.kind, Kind::Recover);
  EXPECT_EQ(recovered.step, (RecoveryStep{OTHER, seconds{1}, true}));
  // Once the offline page shows, failures belong to the recovery under way.
  down.committed(OTHER, false);
  EXPECT_EQ(down.failure_action(OTHER, LoadError::ConnectionFailed).step,
            (RecoveryStep{OTHER, seconds{2}, false}));

  // A document that commits meanwhile makes the answer moot.
  Recovery moved_on(LOCAL, START);
  moved_on.committed(PAGE, true);
  moved_on.failure_action(OTHER, LoadError::TimedOut);
  moved_on.committed(START, true);
  EXPECT_EQ(moved_on.service_probed(false).kind, Kind::EngineDefault);
  EXPECT_FALSE(moved_on.retrying());

  // A page whose web process ended is no longer live until it loads again.
  Recovery crashed(LOCAL, START);
  crashed.committed(PAGE, true);
  crashed.web_process_ended(PAGE, T0);
  EXPECT_EQ(crashed.failure_action(OTHER, LoadError::ConnectionFailed).kind, Kind::Recover);
}

}  // namespace
}  // namespace platform
