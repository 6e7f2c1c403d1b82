// SPDX-License-Identifier: MIT
#include "platform/permissions.h"

#include <gtest/gtest.h>

#include "platform/app_local.h"
#include "support/parsed_url.h"

namespace platform {
namespace {

// Checks the two halves of the page permission decision. `classify_origin` compares a parsed URL
// with the app-local origin of a backend and yields a local page with an empty URL or a remote
// page with its serialised URL. `resolve_access` then takes that origin, a command key and the
// window and webview labels, and returns the matching table entries or nothing. The access tests
// build their origins by hand, so a fault in classification does not show up in them.
const PageOrigin LOCAL{OriginClass::Local, ""};
// Marks any text as remote without parsing it, so a case can use URLs in forms the parser would
// have changed.
PageOrigin remote(std::string url) { return {OriginClass::Remote, std::move(url)}; }

using testing::parsed;

// The Linux origin accepts the hosts `localhost` and `app.localhost` under `app:`, and the Windows
// one `app.localhost` under plain `http:`. Scheme, host and port must all agree; path, query and
// fragment play no part. Neither backend accepts the other's origin.
TEST(ClassifyOrigin, LocalOnlyForTheAppLocalOriginOfTheBackend) {
  struct Case {
    const AppLocalOrigin& origin;
    std::string_view url;
    bool local;
  };
  // The near misses put the right name in the wrong place: as a subdomain's parent, as the front
  // of a longer host, in an opaque path, or inside a `data:` or `blob:` URL.
  const Case cases[] = {
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost/", true},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost", true},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost/index.html?x#y", true},
      {LINUX_APP_LOCAL_ORIGIN, "APP://LocalHost/", true},
      {LINUX_APP_LOCAL_ORIGIN, "app://app.localhost/", true},  // "<served scheme>.localhost"
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost:8080/", false},
      {LINUX_APP_LOCAL_ORIGIN, "app://other/", false},
      {LINUX_APP_LOCAL_ORIGIN, "app://evil.localhost/", false},
      {LINUX_APP_LOCAL_ORIGIN, "app://x.app.localhost/", false},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost.evil.com/", false},
      {LINUX_APP_LOCAL_ORIGIN, "app:localhost/", false},
      {LINUX_APP_LOCAL_ORIGIN, "http://app.localhost/", false},
      {LINUX_APP_LOCAL_ORIGIN, "https://tavora.ai/", false},
      {LINUX_APP_LOCAL_ORIGIN, "about:blank", false},
      {LINUX_APP_LOCAL_ORIGIN, "data:text/html,app://localhost/", false},
      {LINUX_APP_LOCAL_ORIGIN, "blob:app://localhost/0d8a", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost/index.html", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://user@app.localhost/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "https://app.localhost/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost:8080/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://localhost/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://ipc.localhost/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost.tavora.ai/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "app://localhost/", false},
      {WINDOWS_APP_LOCAL_ORIGIN, "https://tavora.ai/", false},
  };
  for (const Case& c : cases) {
    // The remote rows are already spelled as the parser serialises them, so the kept URL can be
    // compared with the input itself. The other classification test needs a separate expected URL.
    PageOrigin origin = classify_origin(parsed(c.url), c.origin);
    EXPECT_EQ(origin.kind == OriginClass::Local, c.local) << c.url;
    // A remote page keeps its URL for remote URL patterns.
    EXPECT_EQ(origin.url, c.local ? "" : c.url) << c.url;
  }
}

// Forms a page or an engine can give a URL that a split by hand reads
// differently from the parser, and so from the engine.
TEST(ClassifyOrigin, UnusualFormsAreJudgedAsTheParserReadsThem) {
  struct Case {
    const AppLocalOrigin& origin;
    std::string_view url;
    bool local;
    std::string_view remote_url = {};  // the serialised URL kept for a remote page
  };
  const Case cases[] = {
      // Explicit ports: a special scheme's default is no port at all.
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost:80/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost:080/x", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost:443/", false, "http://app.localhost:443/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost:80/", false, "app://localhost:80/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost:/", true},  // an empty port is no port
      // User information is not part of the origin.
      {LINUX_APP_LOCAL_ORIGIN, "app://user:pw@localhost/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost@evil.test/", false,
       "http://app.localhost@evil.test/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost@evil/", false, "app://localhost@evil/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost:x@evil/", false, "app://localhost:x@evil/"},
      // Upper case, IDN and percent-encoded hosts: special hosts are folded
      // and decoded by domain to ASCII, opaque (app:) hosts are not.
      {WINDOWS_APP_LOCAL_ORIGIN, "HTTP://APP.LOCALHOST/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://\xEF\xBD\x81pp.localhost/", true},  // fullwidth "a"
      {WINDOWS_APP_LOCAL_ORIGIN, "http://%61pp.localhost/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app%2Elocalhost/", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://\xD0\xB0pp.localhost/", false,
       "http://xn--pp-6kc.localhost/"},  // Cyrillic "a"
      {WINDOWS_APP_LOCAL_ORIGIN, "http://xn--pp-6kc.localhost/", false,
       "http://xn--pp-6kc.localhost/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://%6Cocalhost/", false, "app://%6Cocalhost/"},
      {LINUX_APP_LOCAL_ORIGIN, "app://\xEF\xBD\x8Cocalhost/", false, "app://%EF%BD%8Cocalhost/"},
      // A trailing dot names another host.
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.localhost./", false, "http://app.localhost./"},
      {LINUX_APP_LOCAL_ORIGIN, "app://localhost./", false, "app://localhost./"},
      // Backslashes and tabs: special URLs read "\\" as "/", app: does not.
      {WINDOWS_APP_LOCAL_ORIGIN, "http:\\\\app.localhost\\x", true},
      {WINDOWS_APP_LOCAL_ORIGIN, "http://app.loc\talhost/", true},
      {LINUX_APP_LOCAL_ORIGIN, "app:\\\\localhost/", false, "app:\\\\localhost/"},
      // Documents inside the app-local origin that are not of it.
      {LINUX_APP_LOCAL_ORIGIN, "blob:app://localhost/0d8a", false, "blob:app://localhost/0d8a"},
      {WINDOWS_APP_LOCAL_ORIGIN, "blob:http://app.localhost/0d8a", false,
       "blob:http://app.localhost/0d8a"},
      {LINUX_APP_LOCAL_ORIGIN, "about:srcdoc", false, "about:srcdoc"},
      {LINUX_APP_LOCAL_ORIGIN, "data:text/html,<p>app://localhost", false,
       "data:text/html,<p>app://localhost"},
      {LINUX_APP_LOCAL_ORIGIN, "view-source:app://localhost/", false,
       "view-source:app://localhost/"},
  };
  for (const Case& c : cases) {
    PageOrigin origin = classify_origin(parsed(c.url), c.origin);
    EXPECT_EQ(origin.kind == OriginClass::Local, c.local) << c.url;
    // Local rows leave `remote_url` empty, so this also checks that a local page keeps no URL.
    EXPECT_EQ(origin.url, c.remote_url) << c.url;
  }
}

// Builds an entry without a scope. With `webviews` left out, the entry can match by window label
// alone.
PermissionEntry entry(EntryOrigin origin, std::vector<std::string> windows,
                      std::vector<std::string> webviews = {}) {
  return {std::move(origin), std::move(windows), std::move(webviews), std::nullopt};
}

// One question to the table. `granted` says whether entries come back at all, not which ones.
struct AccessCase {
  std::string_view key;
  std::string_view window;
  std::string_view webview;
  PageOrigin page;
  bool granted;
};

void expect_access(const PagePermissionTable& table, std::span<const AccessCase> cases) {
  for (const AccessCase& c : cases) {
    // The message prints "local" in place of the URL because a local page has an empty one.
    EXPECT_EQ(resolve_access(table, c.key, c.window, c.webview, c.page).has_value(), c.granted)
        << c.key << " window=" << c.window << " webview=" << c.webview
        << " page=" << (c.page.kind == OriginClass::Local ? "local" : c.page.url);
  }
}

// An entry matches when the origin agrees and either the window or the webview label fits. Labels
// and patterns are case-sensitive and must cover the whole text, and keys are compared exactly,
// down to a trailing space.
TEST(ResolveAccess, MatchesOriginClassAndWindowOrWebviewLabel) {
  PagePermissionTable table;
  table.allowed["plugin:window|title"] = {entry(EntryOrigin::local(), {"main"})};
  table.allowed["plugin:app|version"] = {entry(EntryOrigin::remote("https://tavora.ai/*"), {"*"})};
  // With no window labels, only the webview label counts: window "other" with webview "main" is
  // granted, and the reverse is not.
  table.allowed["plugin:webview|list"] = {entry(EntryOrigin::local(), {}, {"main"})};
  // One fitting pattern is enough. `settings-*` needs the hyphen, so `settings-1` matches and
  // `settings` does not.
  table.allowed["plugin:window|theme"] = {entry(EntryOrigin::local(), {"settings-*", "main"})};

  const AccessCase cases[] = {
      {"plugin:window|title", "main", "main", LOCAL, true},
      {"plugin:window|title", "main", "other", LOCAL, true},
      {"plugin:window|title", "Main", "main", LOCAL, false},
      {"plugin:window|title", "main2", "main", LOCAL, false},
      {"plugin:window|title", "", "", LOCAL, false},
      {"plugin:window|title", "main", "main", remote("https://tavora.ai/"), false},
      {"plugin:window|title", "main", "main", remote("app://localhost/"), false},
      {"plugin:window|set_title", "main", "main", LOCAL, false},
      {"plugin:window|title ", "main", "main", LOCAL, false},
      {"plugin:Window|title", "main", "main", LOCAL, false},
      {"plugin:app|version", "any", "any", remote("https://tavora.ai/page"), true},
      {"plugin:app|version", "any", "any", remote("https://tavora.ai.evil.com/"), false},
      {"plugin:app|version", "any", "any", remote("https://tavora.ai"), false},
      {"plugin:app|version", "any", "any", LOCAL, false},
      {"plugin:webview|list", "other", "main", LOCAL, true},
      {"plugin:webview|list", "main", "other", LOCAL, false},
      {"plugin:window|theme", "settings-1", "x", LOCAL, true},
      {"plugin:window|theme", "main", "x", LOCAL, true},
      {"plugin:window|theme", "settings", "x", LOCAL, false},
  };
  expect_access(table, cases);
}

// A caller gets the entries themselves, so one that does not apply must not come back and lend its
// scope to the call.
TEST(ResolveAccess, ReturnsOnlyTheEntriesThatMatch) {
  PagePermissionTable table;
  PermissionEntry for_main = entry(EntryOrigin::local(), {"main"});
  // The scope makes this entry differ from the others in more than its labels, so the comparison
  // below also shows that it is carried through.
  for_main.scope = "home";
  PermissionEntry for_other = entry(EntryOrigin::local(), {"other"});
  PermissionEntry for_any = entry(EntryOrigin::local(), {"*"});
  table.allowed["plugin:path|join"] = {for_main, for_other, for_any};

  auto granted = resolve_access(table, "plugin:path|join", "main", "main", LOCAL);
  ASSERT_TRUE(granted);
  // The vectors are compared in order, so matches must keep the order they have in the table.
  EXPECT_EQ(*granted, (std::vector<PermissionEntry>{for_main, for_any}));
}

// A denial that agrees with the page's origin class refuses the key in every
// window, even where an entry allows it; labels are not consulted.
TEST(ResolveAccess, DeniedEntriesWinOverAllowedOnesForTheirOriginClass) {
  PagePermissionTable table;
  // Both keys are allowed for every window, to local pages and to any https page. Each refusal
  // below can therefore come only from a denial.
  table.allowed["plugin:window|title"] = {entry(EntryOrigin::local(), {"*"}),
                                          entry(EntryOrigin::remote("https://*"), {"*"})};
  table.allowed["plugin:window|theme"] = table.allowed["plugin:window|title"];
  // The label "unrelated" is in none of the calls for "main", yet the denial refuses them, which
  // shows that labels are ignored on this side.
  table.denied["plugin:window|title"] = {entry(EntryOrigin::local(), {"unrelated"})};
  table.denied["plugin:window|theme"] = {
      entry(EntryOrigin::remote("https://tavora.ai/*"), {"unrelated"})};

  const AccessCase cases[] = {
      {"plugin:window|title", "main", "main", LOCAL, false},
      {"plugin:window|title", "unrelated", "unrelated", LOCAL, false},
      {"plugin:window|title", "main", "main", remote("https://tavora.ai/"), true},
      {"plugin:window|theme", "main", "main", LOCAL, true},
      {"plugin:window|theme", "main", "main", remote("https://tavora.ai/"), false},
      {"plugin:window|theme", "main", "main", remote("https://www.tavora.ai/"), true},
  };
  expect_access(table, cases);
}

}  // namespace
}  // namespace platform
