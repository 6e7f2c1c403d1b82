// SPDX-License-Identifier: MIT
// A decoder for the Brotli compressed data format, RFC 7932:
// https://www.rfc-editor.org/rfc/rfc7932
// Written for clarity over speed: it decodes a few embedded files once each.

#include "rfc7932.h"

#include <algorithm>
#include <array>
#include <vector>

#include "static_dictionary.h"

namespace platform::brotli {
namespace {

// Bits are taken from each byte starting with the least significant (section 2).
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint32_t bit() {
    if (byte_ >= data_.size()) {
      failed_ = true;
      return 0;
    }
    std::uint32_t value = (data_[byte_] >> shift_) & 1U;
    if (++shift_ == 8) {
      shift_ = 0;
      ++byte_;
    }
    return value;
  }

  // Up to 24 bits, the first one read being the least significant.
  std::uint32_t bits(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= bit() << i;
    return value;
  }

  // Moves to the next byte boundary; the bits skipped must be zero.
  bool align() {
    while (shift_ != 0) {
      if (bit() != 0) return false;
    }
    return !failed_;
  }

  bool copy_bytes(std::size_t count, std::string* out) {
    if (shift_ != 0 || data_.size() - byte_ < count) return false;
    if (out) out->append(reinterpret_cast<const char*>(data_.data() + byte_), count);
    byte_ += count;
    return true;
  }

  bool failed() const { return failed_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t byte_ = 0;
  unsigned shift_ = 0;
  bool failed_ = false;
};

constexpr unsigned MAX_CODE_LENGTH = 15;

// A canonical prefix code (section 3.2). Codes are read one bit at a time,
// most significant bit of the code first.
class PrefixCode {
 public:
  static PrefixCode single(std::uint16_t symbol) {
    PrefixCode code;
    code.single_ = symbol;
    return code;
  }

  static PrefixCode from_lengths(std::span<const std::uint8_t> lengths) {
    PrefixCode code;
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) ++code.count_[lengths[symbol]];
    code.count_[0] = 0;
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
      for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] == length) code.symbols_.push_back(static_cast<std::uint16_t>(symbol));
      }
    }
    return code;
  }

  // -1 when the bits run out or match no code.
  int decode(BitReader& in) const {
    if (single_ >= 0) return single_;
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
      code |= static_cast<int>(in.bit());
      int count = count_[length];
      if (code - first < count) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  int single_ = -1;
  std::array<int, MAX_CODE_LENGTH + 1> count_{};
  std::vector<std::uint16_t> symbols_;
};

unsigned bit_width_of(std::size_t value) {
  unsigned width = 0;
  while (value != 0) {
    ++width;
    value >>= 1;
  }
  return width;
}

// Section 3.4.
std::optional<PrefixCode> read_simple_code(BitReader& in, std::size_t alphabet_size) {
  const std::size_t count = in.bits(2) + 1;
  const unsigned width = bit_width_of(alphabet_size - 1);
  std::array<std::uint16_t, 4> symbols{};
  for (std::size_t i = 0; i < count; ++i) {
    symbols[i] = static_cast<std::uint16_t>(in.bits(width));
    if (symbols[i] >= alphabet_size) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j) {
      if (symbols[j] == symbols[i]) return std::nullopt;
    }
  }
  if (in.failed()) return std::nullopt;
  if (count == 1) return PrefixCode::single(symbols[0]);

  std::array<std::uint8_t, 4> code_lengths{1, 1, 2, 2};  // two or three symbols
  if (count == 4) {
    code_lengths = in.bit() == 0 ? std::array<std::uint8_t, 4>{2, 2, 2, 2}
                                 : std::array<std::uint8_t, 4>{1, 2, 3, 3};
  } else if (count == 3) {
    code_lengths = {1, 2, 2, 0};
  }
  std::vector<std::uint8_t> lengths(alphabet_size, 0);
  for (std::size_t i = 0; i < count; ++i) lengths[symbols[i]] = code_lengths[i];
  return PrefixCode::from_lengths(lengths);
}

// The fixed code for code length code lengths: 0 "00", 3 "01", 4 "10",
// 2 "110", 1 "1110", 5 "1111" (first bit read on the left).
std::uint8_t read_code_length_code_length(BitReader& in) {
  if (in.bit() == 0) return in.bit() == 0 ? 0 : 3;
  if (in.bit() == 0) return 4;
  if (in.bit() == 0) return 2;
  return in.bit() == 0 ? 1 : 5;
}

// Section 3.5.
std::optional<PrefixCode> read_complex_code(BitReader& in, std::size_t alphabet_size,
                                            unsigned skip) {
  constexpr std::uint8_t ORDER[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::array<std::uint8_t, 18> code_length_lengths{};
  int space = 32;
  int nonzero = 0;
  for (unsigned i = skip; i < 18 && space > 0; ++i) {
    std::uint8_t length = read_code_length_code_length(in);
    code_length_lengths[ORDER[i]] = length;
    if (length != 0) {
      space -= 32 >> length;
      ++nonzero;
    }
  }
  if (in.failed() || (nonzero != 1 && space != 0)) return std::nullopt;
  PrefixCode code_length_code = PrefixCode::from_lengths(code_length_lengths);
  if (nonzero == 1) {
    auto only = std::ranges::find_if(code_length_lengths, [](std::uint8_t l) { return l != 0; });
    code_length_code =
        PrefixCode::single(static_cast<std::uint16_t>(only - code_length_lengths.begin()));
  }

  std::vector<std::uint8_t> lengths(alphabet_size, 0);
  std::size_t symbol = 0;
  std::uint8_t previous_length = 8;
  std::size_t repeat = 0;
  std::uint8_t repeat_length = 0;
  space = 32768;
  while (symbol < alphabet_size && space > 0) {
    int code = code_length_code.decode(in);
    if (code < 0 || in.failed()) return std::nullopt;
    if (code < 16) {
      repeat = 0;
      lengths[symbol++] = static_cast<std::uint8_t>(code);
      if (code != 0) {
        previous_length = static_cast<std::uint8_t>(code);
        space -= 32768 >> code;
      }
      continue;
    }
    const unsigned extra_bits = code == 16 ? 2 : 3;
    const std::uint8_t new_length = code == 16 ? previous_length : 0;
    if (repeat_length != new_length) {
      repeat = 0;
      repeat_length = new_length;
    }
    const std::size_t old_repeat = repeat;
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    repeat += in.bits(extra_bits) + 3;
    const std::size_t delta = repeat - old_repeat;
    if (symbol + delta > alphabet_size) return std::nullopt;
    for (std::size_t i = 0; i < delta; ++i) lengths[symbol++] = repeat_length;
    if (repeat_length != 0) space -= static_cast<int>(delta) * (32768 >> repeat_length);
  }
  if (in.failed() || space != 0) return std::nullopt;
  return PrefixCode::from_lengths(lengths);
}

std::optional<PrefixCode> read_prefix_code(BitReader& in, std::size_t alphabet_size) {
  unsigned skip = in.bits(2);
  if (skip == 1) return read_simple_code(in, alphabet_size);
  return read_complex_code(in, alphabet_size, skip);
}

// Section 9.2: a value of 0..255 stored in 1 to 11 bits.
std::uint32_t read_var_len_uint8(BitReader& in) {
  if (in.bit() == 0) return 0;
  unsigned width = in.bits(3);
  if (width == 0) return 1;
  return (1U << width) + in.bits(width);
}

struct Range {
  std::uint32_t base;
  std::uint8_t extra_bits;
};

// Section 6.
constexpr Range BLOCK_COUNTS[26] = {
    {1, 2},     {5, 2},     {9, 2},     {13, 2},    {17, 3},     {25, 3},  {33, 3},
    {41, 3},    {49, 4},    {65, 4},    {81, 4},    {97, 4},     {113, 5}, {145, 5},
    {177, 5},   {209, 5},   {241, 6},   {305, 6},   {369, 7},    {497, 8}, {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
};

// Section 5.
constexpr Range INSERT_LENGTHS[24] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
};
constexpr Range COPY_LENGTHS[24] = {
    {2, 0},  {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},     {9, 0},
    {10, 1}, {12, 1},  {14, 2},  {18, 2},  {22, 3},  {30, 3},  {38, 4},    {54, 4},
    {70, 5}, {102, 5}, {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24},
};
// Insert and copy length code ranges of each block of 64 command codes.
constexpr std::uint8_t COMMAND_INSERT_BASE[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::uint8_t COMMAND_COPY_BASE[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

// Section 8: words of each length, 4 to 24, and where they start.
constexpr std::uint8_t WORD_INDEX_BITS[25] = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                              9, 9, 8, 7, 7,  8,  7,  7,  6,  6,  5,  5};
constexpr std::array<std::uint32_t, 26> word_offsets() {
  std::array<std::uint32_t, 26> offsets{};
  for (std::size_t length = 4; length < 25; ++length) {
    offsets[length + 1] =
        offsets[length] + static_cast<std::uint32_t>(length << WORD_INDEX_BITS[length]);
  }
  return offsets;
}
constexpr std::array<std::uint32_t, 26> WORD_OFFSETS = word_offsets();
static_assert(WORD_OFFSETS[25] == DICTIONARY_SIZE);

// Section 7.1: literal context from the last two bytes, per context mode.
constexpr std::uint8_t UTF8_CONTEXT_P1[128] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12,
    32, 12, 36, 12, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12, 12, 48,
    52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52,
    52, 52, 52, 24, 12, 28, 12, 12, 12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60,
    60, 56, 60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0,
};
constexpr std::uint8_t UTF8_CONTEXT_P2[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,
    1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 0,
};

std::uint8_t signed_class(std::uint8_t byte) {
  if (byte == 0) return 0;
  if (byte < 16) return 1;
  if (byte < 64) return 2;
  if (byte < 128) return 3;
  if (byte < 192) return 4;
  if (byte < 240) return 5;
  if (byte < 255) return 6;
  return 7;
}

}  // namespace

std::uint8_t literal_context(unsigned mode, std::uint8_t p1, std::uint8_t p2) {
  switch (mode) {
    case 0:  // LSB6
      return p1 & 0x3F;
    case 1:  // MSB6
      return static_cast<std::uint8_t>(p1 >> 2);
    case 2: {  // UTF8
      std::uint8_t from_p1 = p1 < 128 ? UTF8_CONTEXT_P1[p1] : (p1 < 192 ? (p1 & 1) : 2 + (p1 & 1));
      std::uint8_t from_p2 = p2 < 128 ? UTF8_CONTEXT_P2[p2] : (p2 < 224 ? 0 : 2);
      return static_cast<std::uint8_t>(from_p1 | from_p2);
    }
    default:  // signed
      return static_cast<std::uint8_t>((signed_class(p1) << 3) | signed_class(p2));
  }
}

namespace {

void uppercase_at(std::string& word, std::size_t& at) {
  auto byte = static_cast<std::uint8_t>(word[at]);
  std::size_t step = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : 3;
  if (byte < 0xC0) {
    if (byte >= 'a' && byte <= 'z') word[at] = static_cast<char>(byte ^ 32);
  } else if (byte < 0xE0) {
    if (at + 1 < word.size()) word[at + 1] = static_cast<char>(word[at + 1] ^ 32);
  } else {
    if (at + 2 < word.size()) word[at + 2] = static_cast<char>(word[at + 2] ^ 5);
  }
  at += step;
}

// Section 8: a transformed dictionary word.
std::string transform_word(std::string word, const Transform& transform) {
  auto type = static_cast<unsigned>(transform.type);
  if (type >= 1 && type <= 9) {
    word.resize(word.size() > type ? word.size() - type : 0);
  } else if (type >= 12 && type <= 20) {
    word.erase(0, std::min<std::size_t>(type - 11, word.size()));
  } else if (transform.type == WordTransform::UppercaseFirst && !word.empty()) {
    std::size_t at = 0;
    uppercase_at(word, at);
  } else if (transform.type == WordTransform::UppercaseAll) {
    for (std::size_t at = 0; at < word.size();) uppercase_at(word, at);
  }
  return std::string(transform.prefix) + word + std::string(transform.suffix);
}

struct BlockSwitch {
  std::uint32_t types = 1;
  PrefixCode type_code;
  PrefixCode count_code;
  std::uint32_t remaining = 1U << 24;  // a single type never switches
  std::uint32_t current = 0;
  std::uint32_t previous = 1;
};

bool read_block_count(BitReader& in, const PrefixCode& code, std::uint32_t& count) {
  int symbol = code.decode(in);
  if (symbol < 0) return false;
  const Range& range = BLOCK_COUNTS[symbol];
  count = range.base + in.bits(range.extra_bits);
  return !in.failed();
}

bool read_block_switch_header(BitReader& in, BlockSwitch& block) {
  block.types = read_var_len_uint8(in) + 1;
  if (block.types < 2) return !in.failed();
  auto type_code = read_prefix_code(in, block.types + 2);
  if (!type_code) return false;
  auto count_code = read_prefix_code(in, 26);
  if (!count_code) return false;
  block.type_code = std::move(*type_code);
  block.count_code = std::move(*count_code);
  return read_block_count(in, block.count_code, block.remaining);
}

// Section 6: switches to the next block type when the current block is used up.
bool next_block_item(BitReader& in, BlockSwitch& block) {
  if (block.remaining == 0) {
    int code = block.type_code.decode(in);
    if (code < 0) return false;
    std::uint32_t type = code == 0   ? block.previous
                         : code == 1 ? block.current + 1
                                     : static_cast<std::uint32_t>(code) - 2;
    if (type >= block.types) type -= block.types;
    block.previous = block.current;
    block.current = type;
    if (!read_block_count(in, block.count_code, block.remaining)) return false;
  }
  --block.remaining;
  return true;
}

// Section 7.3.
std::optional<std::vector<std::uint8_t>> read_context_map(BitReader& in, std::size_t size,
                                                          std::uint32_t trees) {
  std::vector<std::uint8_t> map(size, 0);
  if (trees < 2) return map;
  std::uint32_t max_run_prefix = in.bit() == 1 ? in.bits(4) + 1 : 0;
  auto code = read_prefix_code(in, trees + max_run_prefix);
  if (!code) return std::nullopt;
  for (std::size_t i = 0; i < size;) {
    int symbol = code->decode(in);
    if (symbol < 0 || in.failed()) return std::nullopt;
    auto value = static_cast<std::uint32_t>(symbol);
    if (value == 0) {
      map[i++] = 0;
    } else if (value <= max_run_prefix) {
      std::size_t run = (std::size_t{1} << value) + in.bits(value);
      if (run > size - i) return std::nullopt;
      i += run;  // already zero
    } else {
      map[i++] = static_cast<std::uint8_t>(value - max_run_prefix);
    }
  }
  if (in.bit() == 1) {  // inverse move-to-front
    std::array<std::uint8_t, 256> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
    for (std::uint8_t& value : map) {
      std::uint8_t index = value;
      value = order[index];
      std::rotate(order.begin(), order.begin() + index, order.begin() + index + 1);
    }
  }
  if (in.failed()) return std::nullopt;
  return map;
}

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> stream, std::size_t max_size)
      : in_(stream), max_size_(max_size) {}

  std::optional<std::string> run() {
    if (!read_window_bits()) return std::nullopt;
    while (true) {
      const bool last = in_.bit() == 1;
      if (last && in_.bit() == 1) break;  // ISLASTEMPTY
      if (in_.failed() || !meta_block(last)) return std::nullopt;
      if (last) break;
    }
    // Padding up to the byte boundary must be zero. Bytes after the stream
    // are left alone, as the packaged library does.
    if (in_.failed() || !in_.align()) return std::nullopt;
    return std::move(out_);
  }

 private:
  // Section 9.1.
  bool read_window_bits() {
    unsigned window_bits = 16;
    if (in_.bit() == 1) {
      unsigned n = in_.bits(3);
      if (n != 0) {
        window_bits = 17 + n;
      } else {
        n = in_.bits(3);
        if (n == 1) return false;  // reserved
        window_bits = n == 0 ? 17 : 8 + n;
      }
    }
    max_backward_ = (std::size_t{1} << window_bits) - 16;
    return !in_.failed();
  }

  // Section 9.2.
  bool meta_block(bool last) {
    const std::uint32_t nibbles_code = in_.bits(2);
    if (nibbles_code == 3) return metadata();
    const unsigned nibbles = nibbles_code + 4;
    const std::uint32_t length_minus_one = in_.bits(4 * nibbles);
    if (nibbles > 4 && (length_minus_one >> (4 * (nibbles - 1))) == 0) return false;
    const std::size_t length = std::size_t{length_minus_one} + 1;
    if (in_.failed() || length > max_size_ - out_.size()) return false;

    if (!last && in_.bit() == 1) {  // ISUNCOMPRESSED
      return in_.align() && in_.copy_bytes(length, &out_);
    }
    return compressed(out_.size() + length);
  }

  bool metadata() {
    if (in_.bit() != 0) return false;  // reserved
    const unsigned skip_bytes = in_.bits(2);
    std::size_t skip = 0;
    for (unsigned i = 0; i < skip_bytes; ++i) {
      std::uint32_t byte = in_.bits(8);
      if (i + 1 == skip_bytes && skip_bytes > 1 && byte == 0) return false;
      skip |= std::size_t{byte} << (8 * i);
    }
    if (skip_bytes > 0) ++skip;
    return in_.align() && in_.copy_bytes(skip, nullptr);
  }

  bool compressed(std::size_t end) {
    std::array<BlockSwitch, 3> blocks;  // literals, commands, distances
    for (BlockSwitch& block : blocks) {
      if (!read_block_switch_header(in_, block)) return false;
    }
    BlockSwitch& literal_blocks = blocks[0];
    BlockSwitch& command_blocks = blocks[1];
    BlockSwitch& distance_blocks = blocks[2];

    const unsigned postfix_bits = in_.bits(2);
    const std::uint32_t direct_codes = in_.bits(4) << postfix_bits;
    std::vector<unsigned> context_modes(literal_blocks.types);
    for (unsigned& mode : context_modes) mode = in_.bits(2);

    const std::uint32_t literal_trees = read_var_len_uint8(in_) + 1;
    auto literal_map = read_context_map(in_, 64 * std::size_t{literal_blocks.types}, literal_trees);
    if (!literal_map) return false;
    const std::uint32_t distance_trees = read_var_len_uint8(in_) + 1;
    auto distance_map =
        read_context_map(in_, 4 * std::size_t{distance_blocks.types}, distance_trees);
    if (!distance_map) return false;

    std::vector<PrefixCode> literal_codes;
    for (std::uint32_t i = 0; i < literal_trees; ++i) {
      auto code = read_prefix_code(in_, 256);
      if (!code) return false;
      literal_codes.push_back(std::move(*code));
    }
    std::vector<PrefixCode> command_codes;
    for (std::uint32_t i = 0; i < command_blocks.types; ++i) {
      auto code = read_prefix_code(in_, 704);
      if (!code) return false;
      command_codes.push_back(std::move(*code));
    }
    const std::size_t distance_alphabet = 16 + direct_codes + (std::size_t{48} << postfix_bits);
    std::vector<PrefixCode> distance_codes;
    for (std::uint32_t i = 0; i < distance_trees; ++i) {
      auto code = read_prefix_code(in_, distance_alphabet);
      if (!code) return false;
      distance_codes.push_back(std::move(*code));
    }

    while (out_.size() < end) {
      // Section 5: one insert-and-copy command.
      if (!next_block_item(in_, command_blocks)) return false;
      const int command = command_codes[command_blocks.current].decode(in_);
      if (command < 0) return false;
      const std::size_t cell = static_cast<std::size_t>(command) >> 6;
      const Range& insert_range = INSERT_LENGTHS[COMMAND_INSERT_BASE[cell] + ((command >> 3) & 7)];
      const Range& copy_range = COPY_LENGTHS[COMMAND_COPY_BASE[cell] + (command & 7)];
      const std::size_t insert_length = insert_range.base + in_.bits(insert_range.extra_bits);
      const std::size_t copy_length = copy_range.base + in_.bits(copy_range.extra_bits);
      if (in_.failed() || insert_length > end - out_.size()) return false;

      for (std::size_t i = 0; i < insert_length; ++i) {
        if (!next_block_item(in_, literal_blocks)) return false;
        const std::size_t size = out_.size();
        const auto p1 = static_cast<std::uint8_t>(size > 0 ? out_[size - 1] : 0);
        const auto p2 = static_cast<std::uint8_t>(size > 1 ? out_[size - 2] : 0);
        const std::size_t context = literal_context(context_modes[literal_blocks.current], p1, p2);
        const int literal =
            literal_codes[(*literal_map)[64 * std::size_t{literal_blocks.current} + context]]
                .decode(in_);
        if (literal < 0) return false;
        out_ += static_cast<char>(literal);
      }
      if (out_.size() == end) break;  // the command's copy is not used

      std::size_t distance = 0;
      bool push_distance = false;
      if (command < 128) {
        distance = last_distances_[0];  // implicit distance code 0
      } else {
        if (!next_block_item(in_, distance_blocks)) return false;
        const std::size_t context = copy_length > 4 ? 3 : copy_length - 2;
        const int code =
            distance_codes[(*distance_map)[4 * std::size_t{distance_blocks.current} + context]]
                .decode(in_);
        if (code < 0 || !decode_distance(static_cast<std::uint32_t>(code), postfix_bits,
                                         direct_codes, distance)) {
          return false;
        }
        push_distance = code != 0;
      }

      const std::size_t max_distance = std::min(max_backward_, out_.size());
      if (distance > max_distance) {
        if (!copy_dictionary_word(distance - max_distance - 1, copy_length, end)) return false;
        continue;
      }
      if (copy_length > end - out_.size()) return false;
      for (std::size_t i = 0; i < copy_length; ++i) out_ += out_[out_.size() - distance];
      if (push_distance) {
        std::rotate(last_distances_.rbegin(), last_distances_.rbegin() + 1, last_distances_.rend());
        last_distances_[0] = distance;
      }
    }
    return !in_.failed();
  }

  // Section 4.
  bool decode_distance(std::uint32_t code, unsigned postfix_bits, std::uint32_t direct_codes,
                       std::size_t& distance) {
    if (code < 16) {
      constexpr std::uint8_t RING_INDEX[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
      constexpr std::int8_t OFFSET[16] = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
      const auto value =
          static_cast<std::int64_t>(last_distances_[RING_INDEX[code]]) + OFFSET[code];
      if (value <= 0) return false;
      distance = static_cast<std::size_t>(value);
      return true;
    }
    if (code < 16 + direct_codes) {
      distance = code - 15;
      return true;
    }
    const std::uint32_t relative = code - direct_codes - 16;
    const unsigned extra_bits = 1 + (relative >> (postfix_bits + 1));
    const std::uint32_t high = relative >> postfix_bits;
    const std::uint32_t low = relative & ((1U << postfix_bits) - 1);
    const std::size_t offset = ((std::size_t{2} + (high & 1)) << extra_bits) - 4;
    const std::size_t extra = in_.bits(extra_bits);
    distance = ((offset + extra) << postfix_bits) + low + direct_codes + 1;
    return !in_.failed();
  }

  // Section 8.
  bool copy_dictionary_word(std::size_t word_id, std::size_t length, std::size_t end) {
    if (length < 4 || length > 24) return false;
    const unsigned index_bits = WORD_INDEX_BITS[length];
    const std::size_t transform_id = word_id >> index_bits;
    const std::size_t index = word_id & ((std::size_t{1} << index_bits) - 1);
    if (transform_id >= TRANSFORM_COUNT) return false;
    auto words = dictionary_words();
    const auto* start = words.data() + WORD_OFFSETS[length] + index * length;
    std::string word = transform_word(std::string(reinterpret_cast<const char*>(start), length),
                                      dictionary_transforms()[transform_id]);
    if (word.size() > end - out_.size()) return false;
    out_ += word;
    return true;
  }

  BitReader in_;
  std::size_t max_size_;
  std::size_t max_backward_ = 0;
  std::array<std::size_t, 4> last_distances_{4, 11, 15, 16};
  std::string out_;
};

}  // namespace

std::optional<std::string> rfc7932_decode(std::span<const std::uint8_t> stream,
                                          std::size_t max_size) {
  return Decoder(stream, max_size).run();
}

}  // namespace platform::brotli
