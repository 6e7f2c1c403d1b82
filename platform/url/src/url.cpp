// SPDX-License-Identifier: MIT
// The basic URL parser of https://url.spec.whatwg.org/#concept-basic-url-parser,
// without state override (no setters). The URL is written straight into its
// serialisation: components appear in href in the order the parser meets them,
// and the few steps that go back (shortening the path, base URL copies) only
// truncate or append.
#include "platform/url/url.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chars.h"
#include "host.h"

namespace platform::url {

namespace {

constexpr int EOF_CODE_POINT = -1;

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && is_single_dot(s.substr(1))) ||
           (s[3] == '.' && is_single_dot(s.substr(0, 3)));
  return s.size() == 6 && is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
}

// Whether input starts with scheme (lower case letters) in any case, then ':'.
bool starts_with_scheme(std::string_view input, std::string_view scheme) {
  if (input.size() <= scheme.size() || input[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if ((input[i] | 0x20) != scheme[i]) return false;
  }
  return true;
}

struct InputScan {
  bool non_ascii;
  bool tab_or_newline;
};

// Looks for the bytes that call for a copy of the input: sixteen at a time with
// SSE2 (every x86-64 processor has it), eight at a time otherwise.
InputScan scan_input(std::string_view input) {
#if defined(__SSE2__)
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  __m128i high = _mm_setzero_si128();
  __m128i found = _mm_setzero_si128();
  const auto scan = [&](const char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    high = _mm_or_si128(high, v);
    found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(v, tab),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, line_feed),
                                                          _mm_cmpeq_epi8(v, carriage_return))));
  };
  if (input.size() >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= input.size(); i += 16) scan(input.data() + i);
    // The last, partial block again from its end: looking twice changes nothing.
    if (i != input.size()) scan(input.data() + input.size() - 16);
  } else {
    char block[16] = {};
    std::memcpy(block, input.data(), input.size());
    scan(block);
  }
  return {_mm_movemask_epi8(high) != 0, _mm_movemask_epi8(found) != 0};
#else
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  // Non-zero when some byte of v is zero.
  const auto zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
  std::uint64_t high = 0;
  std::uint64_t found = 0;
  std::size_t i = 0;
  for (; i + 8 <= input.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, input.data() + i, 8);
    high |= v & HIGH;
    found |=
        zero_byte(v ^ (ONES * '\t')) | zero_byte(v ^ (ONES * '\n')) | zero_byte(v ^ (ONES * '\r'));
  }
  for (; i < input.size(); ++i) {
    const char ch = input[i];
    high |= static_cast<unsigned char>(ch) & 0x80u;
    found |= static_cast<std::uint64_t>(ch == '\t' || ch == '\n' || ch == '\r');
  }
  return {high != 0, found != 0};
#endif
}

}  // namespace

class UrlParser {
 public:
  // Parses into url, which must be empty.
  UrlParser(std::string_view input, const Url* base, Url& url)
      : input_(input), base_(base), url_(url) {}

  // nullptr on success, else the validation error that made parsing fail.
  const char* run();

 private:
  enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
    Done,
    Failure,
  };
  using Kind = Url::SchemeKind;

  State scheme_start_state();
  State scheme_state();
  State no_scheme_state();
  State special_relative_or_authority_state();
  State path_or_authority_state();
  State relative_state();
  State relative_slash_state();
  State special_authority_slashes_state();
  State special_authority_ignore_slashes_state();
  State authority_state();
  State host_state();
  State port_state();
  State file_state();
  State file_slash_state();
  State file_host_state();
  State path_start_state();
  State path_state();
  State opaque_path_state();
  State query_state();
  State fragment_state();

  int c() const { return c(pointer_); }
  int c(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : EOF_CODE_POINT;
  }
  bool special() const { return url_.scheme_kind_ != Kind::NotSpecial; }
  // '/', or '\' in a special URL: both end a path segment or an authority.
  bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  // The code points that end an authority, a host or a path segment.
  detail::CharClasses authority_end() const {
    return detail::SLASH | detail::QUESTION_MARK | detail::NUMBER_SIGN |
           (special() ? detail::BACKSLASH : 0);
  }
  bool starts_with_windows_drive_letter(std::size_t i) const;
  std::size_t plain_path_end() const;
  State after_path();

  State fail(const char* validation_error) {
    error_ = validation_error;
    return State::Failure;
  }
  bool parse_host_into_url(std::string_view buffer);
  static Kind scheme_kind(std::string_view scheme);
  // The two schemes of nearly every URL skip the general scan; scheme is in
  // lower case. Returns the index of the ':'.
  std::size_t set_known_scheme(std::string_view scheme, Kind kind);
  void set_scheme(std::string_view scheme);
  void copy_base_scheme();
  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void start_path() { url_.path_start_ = url_.href_.size(); }
  void start_query();
  void start_fragment();
  void shorten_path();
  void finish();

  std::string_view input_;
  const Url* base_;
  std::size_t pointer_ = 0;
  std::size_t host_end_ = 0;
  Url& url_;
  const char* error_ = "";
};

const char* UrlParser::run() {
  url_.href_.reserve(input_.size() + (base_ != nullptr ? base_->href_.size() : 0) + 16);
  State state = State::SchemeStart;
  while (true) {
    switch (state) {
      case State::SchemeStart:
        state = scheme_start_state();
        break;
      case State::Scheme:
        state = scheme_state();
        break;
      case State::NoScheme:
        state = no_scheme_state();
        break;
      case State::SpecialRelativeOrAuthority:
        state = special_relative_or_authority_state();
        break;
      case State::PathOrAuthority:
        state = path_or_authority_state();
        break;
      case State::Relative:
        state = relative_state();
        break;
      case State::RelativeSlash:
        state = relative_slash_state();
        break;
      case State::SpecialAuthoritySlashes:
        state = special_authority_slashes_state();
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        state = special_authority_ignore_slashes_state();
        break;
      case State::Authority:
        state = authority_state();
        break;
      case State::Host:
        state = host_state();
        break;
      case State::Port:
        state = port_state();
        break;
      case State::File:
        state = file_state();
        break;
      case State::FileSlash:
        state = file_slash_state();
        break;
      case State::FileHost:
        state = file_host_state();
        break;
      case State::PathStart:
        state = path_start_state();
        break;
      case State::Path:
        state = path_state();
        break;
      case State::OpaquePath:
        state = opaque_path_state();
        break;
      case State::Query:
        state = query_state();
        break;
      case State::Fragment:
        state = fragment_state();
        break;
      case State::Done:
        finish();
        return nullptr;
      case State::Failure:
        return error_;
    }
  }
}

// https://url.spec.whatwg.org/#scheme-start-state
UrlParser::State UrlParser::scheme_start_state() {
  if (c() != EOF_CODE_POINT && detail::is_ascii_alpha(input_[pointer_])) return State::Scheme;
  return State::NoScheme;
}

// https://url.spec.whatwg.org/#scheme-state
UrlParser::State UrlParser::scheme_state() {
  std::size_t end = pointer_;
  if (starts_with_scheme(input_, "https")) {
    end = set_known_scheme("https", Kind::Https);
  } else if (starts_with_scheme(input_, "http")) {
    end = set_known_scheme("http", Kind::Http);
  } else {
    while (end < input_.size() && detail::in_set(input_[end], detail::SCHEME_CODE_POINT)) ++end;
    if (c(end) != ':') {
      // Not a scheme after all: start over without one.
      pointer_ = 0;
      return State::NoScheme;
    }
    set_scheme(input_.substr(0, end));
  }
  pointer_ = end + 1;
  if (url_.scheme_kind_ == Kind::File) return State::File;
  if (special()) {
    if (base_ != nullptr && base_->scheme_kind_ == url_.scheme_kind_) {
      return State::SpecialRelativeOrAuthority;
    }
    return State::SpecialAuthoritySlashes;
  }
  if (c() == '/') {
    ++pointer_;
    return State::PathOrAuthority;
  }
  url_.opaque_path_ = true;
  start_path();
  return State::OpaquePath;
}

// https://url.spec.whatwg.org/#no-scheme-state
UrlParser::State UrlParser::no_scheme_state() {
  if (base_ == nullptr || (base_->opaque_path_ && c() != '#')) {
    return fail("missing-scheme-non-relative-URL");
  }
  if (base_->opaque_path_) {
    // Only a fragment: the base URL without its fragment, then the new one.
    const std::size_t end =
        base_->fragment_start_ != Url::NPOS ? base_->fragment_start_ : base_->href_.size();
    url_ = *base_;
    url_.href_.resize(end);
    url_.fragment_start_ = Url::NPOS;
    ++pointer_;
    start_fragment();
    return State::Fragment;
  }
  return base_->scheme_kind_ == Kind::File ? State::File : State::Relative;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
UrlParser::State UrlParser::special_relative_or_authority_state() {
  if (c() == '/' && c(pointer_ + 1) == '/') {
    pointer_ += 2;
    return State::SpecialAuthorityIgnoreSlashes;
  }
  return State::Relative;
}

// https://url.spec.whatwg.org/#path-or-authority-state
UrlParser::State UrlParser::path_or_authority_state() {
  if (c() == '/') {
    ++pointer_;
    return State::Authority;
  }
  start_path();
  return State::Path;
}

// https://url.spec.whatwg.org/#relative-state
UrlParser::State UrlParser::relative_state() {
  if (url_.href_.empty()) copy_base_scheme();
  const int ch = c();
  if (is_slash(ch)) {
    ++pointer_;
    return State::RelativeSlash;
  }
  copy_base_authority();
  copy_base_path();
  if (ch == '?') {
    ++pointer_;
    start_query();
    return State::Query;
  }
  if (ch == '#') {
    ++pointer_;
    copy_base_query();
    start_fragment();
    return State::Fragment;
  }
  if (ch != EOF_CODE_POINT) {
    shorten_path();
    return State::Path;
  }
  copy_base_query();
  return State::Done;
}

// https://url.spec.whatwg.org/#relative-slash-state
UrlParser::State UrlParser::relative_slash_state() {
  if (special() && (c() == '/' || c() == '\\')) {
    ++pointer_;
    return State::SpecialAuthorityIgnoreSlashes;
  }
  if (c() == '/') {
    ++pointer_;
    return State::Authority;
  }
  copy_base_authority();
  start_path();
  return State::Path;
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
UrlParser::State UrlParser::special_authority_slashes_state() {
  if (c() == '/' && c(pointer_ + 1) == '/') pointer_ += 2;
  return State::SpecialAuthorityIgnoreSlashes;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
UrlParser::State UrlParser::special_authority_ignore_slashes_state() {
  while (c() == '/' || c() == '\\') ++pointer_;
  return State::Authority;
}

// https://url.spec.whatwg.org/#authority-state
// The Standard reads code points into a buffer until the end of the authority
// and treats each '@' as the end of the credentials read so far. Reading ahead
// to the last '@' gives the same result: earlier '@'s end up encoded as "%40",
// and the first ':' of the whole userinfo separates the password.
UrlParser::State UrlParser::authority_state() {
  // One scan finds the end of the authority, its last '@' and, for the host
  // state, the first ':' outside brackets after that '@'.
  const detail::CharClasses stop = authority_end();
  const detail::CharClasses wanted = stop | detail::COMMERCIAL_AT | detail::HOST_DELIMITER;
  std::size_t last_at = Url::NPOS;
  std::size_t colon = Url::NPOS;
  bool inside_brackets = false;
  std::size_t end = detail::find_class(input_, pointer_, wanted);
  for (; end < input_.size() && !detail::in_set(input_[end], stop);
       end = detail::find_class(input_, end + 1, wanted)) {
    const char ch = input_[end];
    if (ch == '@') {
      last_at = end;
      colon = Url::NPOS;
      inside_brackets = false;
    } else if (ch == ':') {
      if (!inside_brackets && colon == Url::NPOS) colon = end;
    } else {
      inside_brackets = ch == '[';
    }
  }
  host_end_ = colon != Url::NPOS ? colon : end;
  std::string& href = url_.href_;
  detail::append(href, "//");
  const std::size_t userinfo_start = href.size();
  url_.username_end_ = userinfo_start;
  if (last_at != Url::NPOS) {
    if (last_at + 1 == end) return fail("host-missing");
    const std::string_view userinfo = input_.substr(pointer_, last_at - pointer_);
    const std::size_t separator = userinfo.find(':');
    detail::percent_encode_append(href, userinfo.substr(0, separator), detail::USERINFO_SET);
    url_.username_end_ = href.size();
    if (separator != std::string_view::npos && separator + 1 < userinfo.size()) {
      detail::append(href, ':');
      detail::percent_encode_append(href, userinfo.substr(separator + 1), detail::USERINFO_SET);
    }
    if (href.size() != userinfo_start) detail::append(href, '@');
    pointer_ = last_at + 1;
  }
  url_.host_start_ = href.size();
  return State::Host;
}

// https://url.spec.whatwg.org/#host-state
// The authority state found where the host ends (host_end_): at a ':' outside
// brackets, or where the authority ends.
UrlParser::State UrlParser::host_state() {
  const std::size_t end = host_end_;
  const std::string_view buffer = input_.substr(pointer_, end - pointer_);
  if (c(end) == ':') {
    if (buffer.empty()) return fail("host-missing");
    if (!parse_host_into_url(buffer)) return State::Failure;
    pointer_ = end + 1;
    return State::Port;
  }
  if (special() && buffer.empty()) return fail("host-missing");
  if (!parse_host_into_url(buffer)) return State::Failure;
  pointer_ = end;
  return State::PathStart;
}

// https://url.spec.whatwg.org/#port-state
UrlParser::State UrlParser::port_state() {
  std::size_t end = pointer_;
  std::uint32_t port = 0;
  for (; end < input_.size() && detail::is_ascii_digit(input_[end]); ++end) {
    port = port * 10 + static_cast<std::uint32_t>(input_[end] - '0');
    if (port > 0xFFFF) port = 0x10000;  // out of range; stop growing
  }
  const int ch = c(end);
  if (ch != EOF_CODE_POINT && ch != '?' && ch != '#' && !is_slash(ch)) {
    return fail("port-invalid");
  }
  if (end != pointer_) {
    if (port > 0xFFFF) return fail("port-out-of-range");
    const std::int32_t default_port = [&] {
      switch (url_.scheme_kind_) {
        case Kind::Http:
        case Kind::Ws:
          return 80;
        case Kind::Https:
        case Kind::Wss:
          return 443;
        case Kind::Ftp:
          return 21;
        default:
          return -1;
      }
    }();
    if (static_cast<std::int32_t>(port) != default_port) {
      url_.port_ = static_cast<std::int32_t>(port);
      char digits[8];
      const auto result = std::to_chars(digits, digits + sizeof digits, port);
      detail::append(url_.href_, ':');
      detail::append(url_.href_, std::string_view(digits, result.ptr));
    }
  }
  pointer_ = end;
  return State::PathStart;
}

// https://url.spec.whatwg.org/#file-state
UrlParser::State UrlParser::file_state() {
  if (url_.href_.empty()) set_scheme("file");
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    ++pointer_;
    return State::FileSlash;
  }
  if (base_ != nullptr && base_->scheme_kind_ == Kind::File) {
    copy_base_authority();
    copy_base_path();
    if (ch == '?') {
      ++pointer_;
      start_query();
      return State::Query;
    }
    if (ch == '#') {
      ++pointer_;
      copy_base_query();
      start_fragment();
      return State::Fragment;
    }
    if (ch != EOF_CODE_POINT) {
      if (!starts_with_windows_drive_letter(pointer_)) {
        shorten_path();
      } else {
        url_.href_.resize(url_.path_start_);
      }
      return State::Path;
    }
    copy_base_query();
    return State::Done;
  }
  detail::append(url_.href_, "//");
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.href_.size();
  url_.host_type_ = HostType::Empty;
  start_path();
  return State::Path;
}

// https://url.spec.whatwg.org/#file-slash-state
UrlParser::State UrlParser::file_slash_state() {
  if (c() == '/' || c() == '\\') {
    ++pointer_;
    return State::FileHost;
  }
  if (base_ != nullptr && base_->scheme_kind_ == Kind::File) {
    copy_base_authority();
    start_path();
    // A drive letter of the base is kept unless the input brings its own.
    const std::string_view base_path = base_->pathname();
    if (!base_path.empty() && !starts_with_windows_drive_letter(pointer_)) {
      const std::string_view first_segment = base_path.substr(1, base_path.find('/', 1) - 1);
      if (is_normalized_windows_drive_letter(first_segment)) {
        detail::append(url_.href_, '/');
        detail::append(url_.href_, first_segment);
      }
    }
  } else {
    detail::append(url_.href_, "//");
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.href_.size();
    url_.host_type_ = HostType::Empty;
    start_path();
  }
  return State::Path;
}

// https://url.spec.whatwg.org/#file-host-state
UrlParser::State UrlParser::file_host_state() {
  std::size_t end = pointer_;
  while (end < input_.size() && input_[end] != '/' && input_[end] != '\\' && input_[end] != '?' &&
         input_[end] != '#') {
    ++end;
  }
  const std::string_view buffer = input_.substr(pointer_, end - pointer_);
  detail::append(url_.href_, "//");
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.href_.size();
  url_.host_type_ = HostType::Empty;
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/": the drive letter belongs to the path, read again from its start.
    start_path();
    return State::Path;
  }
  if (!buffer.empty()) {
    if (!parse_host_into_url(buffer)) return State::Failure;
    if (url_.hostname() == "localhost") {
      url_.href_.resize(url_.host_start_);
      url_.host_end_ = url_.host_start_;
      url_.host_type_ = HostType::Empty;
    }
  }
  pointer_ = end;
  return State::PathStart;
}

// https://url.spec.whatwg.org/#path-start-state
UrlParser::State UrlParser::path_start_state() {
  start_path();
  const int ch = c();
  if (special()) {
    if (ch == '/' || ch == '\\') ++pointer_;
    return State::Path;
  }
  if (ch == '?') {
    ++pointer_;
    start_query();
    return State::Query;
  }
  if (ch == '#') {
    ++pointer_;
    start_fragment();
    return State::Fragment;
  }
  if (ch != EOF_CODE_POINT) {
    if (ch == '/') ++pointer_;
    return State::Path;
  }
  return State::Done;
}

// https://url.spec.whatwg.org/#path-state
// One iteration per path segment; the segment is written percent-encoded, then
// taken back out if it is "." or "..".
UrlParser::State UrlParser::path_state() {
  std::string& href = url_.href_;
  const bool file = url_.scheme_kind_ == Kind::File;
  const detail::CharClasses stop = authority_end();
  if (!file) {
    // The usual path has nothing to encode, resolve or rewrite: copy it whole.
    const std::size_t end = plain_path_end();
    if (end != Url::NPOS) {
      detail::append(href, '/');
      detail::append(href, input_.substr(pointer_, end - pointer_));
      pointer_ = end;
      return after_path();
    }
  }
  while (true) {
    const std::size_t segment_start = href.size();
    detail::append(href, '/');
    const std::size_t end =
        detail::percent_encode_until(href, input_, pointer_, detail::PATH_SET, stop);
    const std::string_view segment = std::string_view(href).substr(segment_start + 1);
    const int terminator = c(end);
    const bool slash_follows = is_slash(terminator);
    if (is_double_dot(segment)) {
      href.resize(segment_start);
      shorten_path();
      if (!slash_follows) detail::append(href, '/');
    } else if (is_single_dot(segment)) {
      href.resize(segment_start);
      if (!slash_follows) detail::append(href, '/');
    } else if (file && segment_start == url_.path_start_ && is_windows_drive_letter(segment)) {
      href[segment_start + 2] = ':';
    }
    pointer_ = end;
    if (!slash_follows) return after_path();
    ++pointer_;
  }
}

// Where the path ends, if it can be copied as it is: nothing to percent-encode,
// no backslash of a special URL and nothing that could be a dot segment.
std::size_t UrlParser::plain_path_end() const {
  const detail::CharClasses attention =
      detail::PATH_SET | detail::DOT_OR_PERCENT | (special() ? detail::BACKSLASH : 0);
  for (std::size_t i = detail::find_class(input_, pointer_, attention); i < input_.size();
       i = detail::find_class(input_, i + 1, attention)) {
    const char ch = input_[i];
    if (ch == '?' || ch == '#') return i;
    if (ch == '.' && i != pointer_ && input_[i - 1] != '/') continue;
    if (ch == '%' && !(c(i + 1) == '2' && (c(i + 2) | 0x20) == 'e')) continue;
    return Url::NPOS;
  }
  return input_.size();
}

// The path ended at pointer_, on '?', '#' or the end of the input.
UrlParser::State UrlParser::after_path() {
  const int terminator = c();
  ++pointer_;
  if (terminator == '?') {
    start_query();
    return State::Query;
  }
  if (terminator == '#') {
    start_fragment();
    return State::Fragment;
  }
  return State::Done;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
UrlParser::State UrlParser::opaque_path_state() {
  std::string& href = url_.href_;
  const std::size_t end = detail::percent_encode_until(
      href, input_, pointer_, detail::C0_CONTROL_SET, detail::QUESTION_MARK | detail::NUMBER_SIGN);
  // A space is kept, except the one right before a query or fragment.
  if (end != input_.size() && end != pointer_ && input_[end - 1] == ' ') {
    href.pop_back();
    detail::append(href, "%20");
  }
  pointer_ = end + 1;
  if (c(end) == '?') {
    start_query();
    return State::Query;
  }
  if (c(end) == '#') {
    start_fragment();
    return State::Fragment;
  }
  return State::Done;
}

// https://url.spec.whatwg.org/#query-state (always UTF-8)
UrlParser::State UrlParser::query_state() {
  const std::size_t end = detail::percent_encode_until(
      url_.href_, input_, pointer_, special() ? detail::SPECIAL_QUERY_SET : detail::QUERY_SET,
      detail::NUMBER_SIGN);
  if (end == input_.size()) return State::Done;
  pointer_ = end + 1;
  start_fragment();
  return State::Fragment;
}

// https://url.spec.whatwg.org/#fragment-state
UrlParser::State UrlParser::fragment_state() {
  detail::percent_encode_append(url_.href_, input_.substr(pointer_), detail::FRAGMENT_SET);
  return State::Done;
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool UrlParser::starts_with_windows_drive_letter(std::size_t i) const {
  if (input_.size() - i < 2 || !is_windows_drive_letter(input_.substr(i, 2))) return false;
  const int third = c(i + 2);
  return third == EOF_CODE_POINT || third == '/' || third == '\\' || third == '?' || third == '#';
}

bool UrlParser::parse_host_into_url(std::string_view buffer) {
  const auto type = detail::parse_host(buffer, !special(), url_.href_);
  if (!type) {
    error_ = type.error();
    return false;
  }
  url_.host_type_ = *type;
  url_.host_end_ = url_.href_.size();
  return true;
}

// https://url.spec.whatwg.org/#special-scheme
UrlParser::Kind UrlParser::scheme_kind(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? Kind::Ws : Kind::NotSpecial;
    case 3:
      return scheme == "wss" ? Kind::Wss : scheme == "ftp" ? Kind::Ftp : Kind::NotSpecial;
    case 4:
      return scheme == "http" ? Kind::Http : scheme == "file" ? Kind::File : Kind::NotSpecial;
    case 5:
      return scheme == "https" ? Kind::Https : Kind::NotSpecial;
    default:
      return Kind::NotSpecial;
  }
}

void UrlParser::set_scheme(std::string_view scheme) {
  // The scheme is always the first thing written.
  std::string& href = url_.href_;
  detail::append(href, scheme);
  detail::append(href, ':');
  // Scheme code points other than letters already have the 0x20 bit.
  char* lower = href.data();
  for (std::size_t i = 0; i < scheme.size(); ++i) lower[i] = static_cast<char>(lower[i] | 0x20);
  url_.scheme_kind_ = scheme_kind(std::string_view(lower, scheme.size()));
  url_.scheme_end_ = scheme.size();
  url_.username_end_ = url_.host_start_ = url_.host_end_ = href.size();
}

std::size_t UrlParser::set_known_scheme(std::string_view scheme, Kind kind) {
  detail::append(url_.href_, input_.substr(0, scheme.size() + 1));
  std::memcpy(url_.href_.data(), scheme.data(), scheme.size());
  url_.scheme_kind_ = kind;
  url_.scheme_end_ = scheme.size();
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.href_.size();
  return scheme.size();
}

void UrlParser::copy_base_scheme() { set_scheme(base_->scheme()); }

// The base's username, password, host and port (with "//" when it has a host).
// The scheme is the same, so every offset up to the port stays where it was.
void UrlParser::copy_base_authority() {
  const std::size_t authority_end = base_->has_host() ? base_->path_start_ : base_->scheme_end_ + 1;
  detail::append(url_.href_,
                 std::string_view(base_->href_)
                     .substr(base_->scheme_end_ + 1, authority_end - base_->scheme_end_ - 1));
  url_.username_end_ = base_->username_end_;
  url_.host_start_ = base_->host_start_;
  url_.host_end_ = base_->host_end_;
  url_.host_type_ = base_->host_type_;
  url_.port_ = base_->port_;
}

void UrlParser::copy_base_path() {
  start_path();
  detail::append(url_.href_, base_->pathname());
}

void UrlParser::copy_base_query() {
  if (base_->query_start_ == Url::NPOS) return;
  const std::size_t end =
      base_->fragment_start_ != Url::NPOS ? base_->fragment_start_ : base_->href_.size();
  url_.query_start_ = url_.href_.size();
  detail::append(
      url_.href_,
      std::string_view(base_->href_).substr(base_->query_start_, end - base_->query_start_));
}

void UrlParser::start_query() {
  url_.query_start_ = url_.href_.size();
  detail::append(url_.href_, '?');
}

void UrlParser::start_fragment() {
  url_.fragment_start_ = url_.href_.size();
  detail::append(url_.href_, '#');
}

// https://url.spec.whatwg.org/#shorten-a-urls-path; the path is at the end of href.
void UrlParser::shorten_path() {
  std::string& href = url_.href_;
  const std::string_view path = std::string_view(href).substr(url_.path_start_);
  if (path.empty()) return;
  if (url_.scheme_kind_ == Kind::File && path.size() == 3 &&
      is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  href.resize(url_.path_start_ + path.rfind('/'));
}

// https://url.spec.whatwg.org/#url-serializing step 3: a path that starts with
// an empty segment, in a URL without host, gets "/." in front so that it cannot
// be read back as an authority.
void UrlParser::finish() {
  if (url_.host_type_ != HostType::None || url_.opaque_path_) return;
  const std::size_t path_start = url_.path_start_;
  const std::string_view path = std::string_view(url_.href_).substr(path_start);
  if (!path.starts_with("//")) return;
  url_.href_.insert(path_start, "/.");
  url_.path_start_ += 2;
  if (url_.query_start_ != Url::NPOS) url_.query_start_ += 2;
  if (url_.fragment_start_ != Url::NPOS) url_.fragment_start_ += 2;
}

Result<Url> parse(std::string_view input, const Url* base) {
  // Trim leading and trailing C0 control or space, then decode, then remove
  // ASCII tab or newline anywhere. Copies are made only when needed.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  const auto [has_non_ascii, has_tab_or_newline] = scan_input(input);
  std::string cleaned;
  if (has_non_ascii && !detail::is_valid_utf8(input)) {
    cleaned = detail::utf8_with_replacement(input);
    input = cleaned;
  }
  if (has_tab_or_newline) {
    std::string stripped;
    stripped.reserve(input.size());
    for (const char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') stripped.push_back(ch);
    }
    cleaned = std::move(stripped);
    input = cleaned;
  }

  Result<Url> url(std::in_place);
  if (const char* error = UrlParser(input, base, *url).run()) {
    return fail(std::string("invalid URL: ") + error);
  }
  return url;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (auto result = detail::domain_to_ascii(domain, out); !result) {
    return fail(std::string("invalid domain: ") + result.error());
  }
  return out;
}

}  // namespace platform::url
