// SPDX-License-Identifier: MIT
// Prints, for each URL, whether the shell would let the main web view navigate
// to it: "allow" or "deny", the serialised URL (or "unparsable") and the rule.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/navigation.h"

namespace {

// Gathers URLs from the arguments, or from standard input when there are none, and passes each to
// check, which parses it, asks decide_navigation and prints one line. The results are folded into
// the exit status. Arguments are scanned in full before the first check, so an unknown option
// gives the usage text and no verdicts.
constexpr std::string_view USAGE =
    "usage: navcheck [--] URL...\n"
    "       navcheck < FILE      (one URL per line; blank lines are skipped)\n"
    "\n"
    "Prints one line per URL, separated by tabs: allow or deny, the serialised\n"
    "URL or \"unparsable\", and the rule that decided.\n"
    "Exit status: 0 when every URL is allowed, 1 when any is denied or\n"
    "unparsable, 2 on a usage error.\n";

constexpr int EXIT_ALL_ALLOWED = 0;
constexpr int EXIT_SOME_DENIED = 1;
constexpr int EXIT_USAGE = 2;

// Returns true when the URL is allowed.
bool check(std::string_view input) {
  const auto url = platform::url::parse(input);
  // A parse failure counts as a denial, with the parser's description in the rule column.
  if (!url) {
    std::cout << "deny\tunparsable\t" << url.error().description << '\n';
    return false;
  }
  const tavora::NavigationDecision decision = tavora::decide_navigation(*url);
  std::cout << (decision.allowed ? "allow" : "deny") << '\t' << url->href() << '\t'
            << tavora::rule_name(decision.rule) << '\n';
  return decision.allowed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> urls;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the first -- is consumed; after it, even -h or another -- is taken as a URL.
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      std::cout << USAGE;
      return EXIT_ALL_ALLOWED;
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      std::cerr << "navcheck: unknown option " << arg << '\n' << USAGE;
      return EXIT_USAGE;
    } else {
      // A lone - and an empty argument also land here.
      urls.push_back(arg);
    }
  }

  bool all_allowed = true;
  std::size_t checked = 0;
  for (const std::string_view url : urls) {
    // check stands left of && so that it still runs, and prints, after an earlier denial.
    all_allowed = check(url) && all_allowed;
    ++checked;
  }
  if (urls.empty()) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      all_allowed = check(line) && all_allowed;
      ++checked;
    }
  }
  // Skipped blank lines are not counted, so input holding nothing else ends here with status 2.
  if (checked == 0) {
    std::cerr << "navcheck: no URL given\n" << USAGE;
    return EXIT_USAGE;
  }
  return all_allowed ? EXIT_ALL_ALLOWED : EXIT_SOME_DENIED;
}
