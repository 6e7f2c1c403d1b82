// SPDX-License-Identifier: MIT
// The catalog is gettext's, under the text domain the build names. In a build
// folder the catalogs lie beside the program (locale/); installed, the
// program sits in lib/<package>/ and they in share/locale of the same prefix.
#include <libintl.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/words.h"

namespace platform {
namespace {

const char* domain() {
  static std::once_flag bound;
  std::call_once(bound, [] {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const std::filesystem::path folder = program.parent_path();
      for (const std::filesystem::path& locale :
           std::array{folder / "locale", folder.parent_path().parent_path() / "share/locale"}) {
        if (std::filesystem::is_directory(locale, error)) {
          bindtextdomain(WORDS_DOMAIN, locale.c_str());
          break;
        }
      }
    }
    bind_textdomain_codeset(WORDS_DOMAIN, "UTF-8");
  });
  return WORDS_DOMAIN;
}

}  // namespace

const char* tr(const char* english) { return dgettext(domain(), english); }

const char* tr_plural(const char* one, const char* many, unsigned long n) {
  return dngettext(domain(), one, many, n);
}

}  // namespace platform
