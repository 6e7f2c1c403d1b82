// SPDX-License-Identifier: MIT
// UTS #46 on Windows through the system's own ICU (icu.dll, Windows 10 1903
// and later), loaded at run time so that the parser behaves exactly as with
// ICU elsewhere. Without icu.dll every non-ASCII domain fails to convert.
#include <windows.h>

#include <climits>
#include <cstdint>

#include "idna.h"

namespace platform::url::detail {

namespace {

// The few ICU C declarations used here (ICU's stable C API).
struct UIDNA;
using UErrorCode = int;
constexpr UErrorCode U_ZERO_ERROR = 0;
constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
bool failed(UErrorCode status) { return status > U_ZERO_ERROR; }

struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};

constexpr std::uint32_t UIDNA_CHECK_BIDI = 4;
constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 8;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10;
constexpr std::uint32_t UIDNA_ERROR_EMPTY_LABEL = 1;
constexpr std::uint32_t UIDNA_ERROR_LABEL_TOO_LONG = 2;
constexpr std::uint32_t UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 4;
constexpr std::uint32_t UIDNA_ERROR_LEADING_HYPHEN = 8;
constexpr std::uint32_t UIDNA_ERROR_TRAILING_HYPHEN = 0x10;
constexpr std::uint32_t UIDNA_ERROR_HYPHEN_3_4 = 0x20;

using OpenFn = UIDNA*(std::uint32_t options, UErrorCode* status);
using CloseFn = void(UIDNA* idna);
using NameToAsciiFn = std::int32_t(const UIDNA* idna, const char* name, std::int32_t length,
                                   char* dest, std::int32_t capacity, UIDNAInfo* info,
                                   UErrorCode* status);

// Same options and ignored errors as with the packaged ICU (see idna.cpp).
constexpr std::uint32_t OPTIONS =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
constexpr std::uint32_t IGNORED_ERRORS =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

template <class F>
F* find(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

// icu.dll and one UTS #46 object, made once and never released: the object is
// immutable and may be used from several threads at once.
class SystemIcu {
 public:
  SystemIcu() {
    const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto* open = find<OpenFn>(icu, "uidna_openUTS46");
    to_ascii_ = find<NameToAsciiFn>(icu, "uidna_nameToASCII_UTF8");
    if (open == nullptr || to_ascii_ == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    idna_ = open(OPTIONS, &status);
    if (failed(status)) idna_ = nullptr;
  }
  const UIDNA* idna() const { return idna_; }
  NameToAsciiFn* to_ascii() const { return to_ascii_; }

 private:
  UIDNA* idna_ = nullptr;
  NameToAsciiFn* to_ascii_ = nullptr;
};

const SystemIcu& system_icu() {
  static const SystemIcu instance;
  return instance;
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, std::string& out) {
  const SystemIcu& icu = system_icu();
  if (icu.idna() == nullptr || domain.size() > INT32_MAX / 4) return false;
  const std::size_t start = out.size();
  std::size_t capacity = domain.size() * 2 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UIDNAInfo info{static_cast<std::int16_t>(sizeof(UIDNAInfo)), 0, 0, 0, 0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        icu.to_ascii()(icu.idna(), domain.data(), static_cast<std::int32_t>(domain.size()),
                       out.data() + start, static_cast<std::int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (failed(status) || (info.errors & ~IGNORED_ERRORS) != 0 || length < 0) break;
    out.resize(start + static_cast<std::size_t>(length));
    return true;
  }
  out.resize(start);
  return false;
}

}  // namespace platform::url::detail
