// SPDX-License-Identifier: MIT
#include "idna.h"

#include <unicode/uidna.h>

#include <climits>
#include <cstdint>

namespace platform::url::detail {

namespace {

// https://url.spec.whatwg.org/#concept-domain-to-ascii: CheckBidi, CheckJoiners,
// nontransitional processing; no STD3 rules. ICU always checks hyphens and DNS
// lengths, so those errors are dropped afterwards (CheckHyphens and
// VerifyDnsLength are false when beStrict is false).
constexpr std::uint32_t OPTIONS =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
constexpr std::uint32_t IGNORED_ERRORS =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// ICU's UTS #46 object is immutable and may be used from several threads at once.
class Uts46 {
 public:
  Uts46() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(OPTIONS, &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Uts46() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;
  const UIDNA* get() const { return idna_; }

 private:
  UIDNA* idna_ = nullptr;
};

const UIDNA* uts46() {
  static const Uts46 instance;
  return instance.get();
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return false;
  const std::size_t start = out.size();
  // A first guess; ICU reports the exact size when it is too small.
  std::size_t capacity = domain.size() * 2 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data() + start,
        static_cast<std::int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0 || length < 0) break;
    out.resize(start + static_cast<std::size_t>(length));
    return true;
  }
  out.resize(start);
  return false;
}

}  // namespace platform::url::detail
