// SPDX-License-Identifier: MIT
// libFuzzer target: requests of the app-local origin. Any URL is answered
// from the table or with the fallback page, with the start URL's origin as
// the allowed origin, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brotli_fixture.h"
#include "platform/app_local.h"

namespace {

using namespace platform;

constexpr std::string_view PAGE = "<!doctype html>\r\n<p>connecting</p>\r\n";
constexpr std::string_view SCRIPT = "run()";

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing::ContentFixture fixture = [] {
    testing::ContentFixture made;
    made.add("/index.html", PAGE);
    made.add("/app.js", SCRIPT);
    made.add("/dir/a b.txt", "spaced");
    return made;
  }();
  static const EmbeddedContent content = fixture.content();
  static const ShellConfig config;
  static const url::Url cloud_start = *url::parse("https://tavora.ai/");
  static const url::Url local_base = *url::parse("app://localhost/");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const url::Url* base : {static_cast<const url::Url*>(nullptr), &local_base}) {
    auto request = url::parse(input, base);
    if (!request) continue;
    for (const url::Url* start : {&cloud_start, static_cast<const url::Url*>(&*request)}) {
      AppLocalResponse response = respond_app_local(content, config, *request, *start);
      check(response.status == 200);
      check(response.body == PAGE || response.body == SCRIPT || response.body == "spaced");
      check(response.headers.size() == 2);
      check(response.headers[0].name == "Content-Type");
      check(response.headers[1].name == "Access-Control-Allow-Origin" &&
            response.headers[1].value == origin_of(*start));
      check(response.headers[1].value.find('/', response.headers[1].value.find("://") + 3) ==
            std::string::npos);
    }
  }
  return 0;
}
