// SPDX-License-Identifier: MIT
#include "platform/semver.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The valid and invalid examples listed with the SemVer 2.0.0 grammar.
constexpr const char* VALID[] = {
    "0.0.4",
    "1.2.3",
    "10.20.30",
    "1.1.2-prerelease+meta",
    "1.1.2+meta",
    "1.1.2+meta-valid",
    "1.0.0-alpha",
    "1.0.0-beta",
    "1.0.0-alpha.beta",
    "1.0.0-alpha.beta.1",
    "1.0.0-alpha.1",
    "1.0.0-alpha0.valid",
    "1.0.0-alpha.0valid",
    "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
    "1.0.0-rc.1+build.1",
    "2.0.0-rc.1+build.123",
    "1.2.3-beta",
    "10.2.3-DEV-SNAPSHOT",
    "1.2.3-SNAPSHOT-123",
    "1.0.0",
    "2.0.0",
    "1.1.7",
    "2.0.0+build.1848",
    "2.0.1-alpha.1227",
    "1.0.0-alpha+beta",
    "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
    "1.2.3----R-S.12.9.1--.12+meta",
    "1.2.3----RC-SNAPSHOT.12.9.1--.12",
    "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
    "1.0.0-0A.is.legal",
};

// Several rows turn on leading zeros, which are refused in the three numbers and in a numeric
// pre-release part: `01.1.1` and `1.2.3-0123` fail, though `1.0.0-alpha.0valid` above passes
// because that part has letters. The row of nines is two literals that the compiler joins into one
// string.
constexpr const char* INVALID[] = {
    "1",
    "1.2",
    "1.2.3-0123",
    "1.2.3-0123.0123",
    "1.1.2+.123",
    "+invalid",
    "-invalid",
    "-invalid+invalid",
    "-invalid.01",
    "alpha",
    "alpha.beta",
    "alpha.beta.1",
    "alpha.1",
    "alpha+beta",
    "alpha_beta",
    "alpha.",
    "alpha..",
    "beta",
    "1.0.0-alpha_beta",
    "-alpha.",
    "1.0.0-alpha..",
    "1.0.0-alpha..1",
    "1.0.0-alpha...1",
    "1.0.0-alpha....1",
    "1.0.0-alpha.....1",
    "1.0.0-alpha......1",
    "1.0.0-alpha.......1",
    "01.1.1",
    "1.01.1",
    "1.1.01",
    "1.2.3.DEV",
    "1.2-SNAPSHOT",
    "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
    "1.2-RC-SNAPSHOT",
    "-1.0.3-gamma+b7718",
    "+justmeta",
    "9.8.7+meta+meta",
    "9.8.7-whatever+meta+meta",
    "99999999999999999999999.999999999999999999.99999999999999999----RC-SNAPSHOT.12.09.1--------"
    "------------------------..12",
    // Beyond the published list: empty parts and stray characters.
    "",
    "1.0.0-",
    "1.0.0+",
    "1.0.0-+",
    " 1.0.0",
    "1.0.0 ",
    "1..0",
    "v1.0.0",
};

TEST(SemVer, AcceptsTheGrammarsValidExamplesAndPrintsThemBack) {
  for (const char* text : VALID) {
    auto version = parse_semver(text);
    // ASSERT, since the next line dereferences the result and may not do so on an error.
    ASSERT_TRUE(version) << text << ": " << version.error().description;
    // Printing must give back the same text, so a pre-release or build part that was lost,
    // reordered or normalised shows up here.
    EXPECT_EQ(to_string(*version), text);
  }
}

TEST(SemVer, RefusesTheGrammarsInvalidExamples) {
  for (const char* text : INVALID) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(SemVer, SplitsIntoParts) {
  EXPECT_EQ(*parse_semver("1.1.0"), (SemVer{1, 1, 0, "", ""}));
  EXPECT_EQ(*parse_semver("0.0.4"), (SemVer{0, 0, 4, "", ""}));
  // The pre-release text ends at the `+`; neither separator is kept in the parts.
  EXPECT_EQ(*parse_semver("1.0.0-alpha.1+build.5"), (SemVer{1, 0, 0, "alpha.1", "build.5"}));
  EXPECT_EQ(*parse_semver("1.0.0+001-x"), (SemVer{1, 0, 0, "", "001-x"}));  // zeros fine in build
  // 2^64 - 1, the largest number that fits; the next test goes one higher and is refused.
  EXPECT_EQ(*parse_semver("18446744073709551615.0.0"), (SemVer{UINT64_MAX, 0, 0, "", ""}));
}

// The grammar allows numbers of any length; ours are 64-bit.
TEST(SemVer, RefusesNumbersBeyondSixtyFourBits) {
  EXPECT_FALSE(parse_semver("18446744073709551616.0.0"));
  // Well formed by the grammar, but its first number has more than twenty digits. The other two
  // would fit, so one oversized part is enough to refuse the whole version.
  EXPECT_FALSE(parse_semver("99999999999999999999999.999999999999999999.99999999999999999"));
}

}  // namespace
}  // namespace platform
