// SPDX-License-Identifier: MIT
// A Brotli decoder written after RFC 7932 (https://www.rfc-editor.org/rfc/rfc7932),
// for builds without a packaged libbrotlidec. It decodes a whole stream held
// in memory; section numbers below are the RFC's.
#include <algorithm>
#include <array>
#include <vector>

#include "brotli/decode.h"
#include "brotli/tables.h"

namespace platform::brotli {
namespace {

// Reads bits least-significant first. Reading past the end sets `failed`.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= data_.size() * 8) {
        failed = true;
        return 0;
      }
      const std::uint32_t bit = (data_[position_ >> 3] >> (position_ & 7)) & 1u;
      value |= bit << i;
      ++position_;
    }
    return value;
  }
  // Skips to the next byte boundary; the skipped bits must be zero.
  bool align_to_byte() {
    while ((position_ & 7) != 0) {
      if (bits(1) != 0) return false;
    }
    return !failed;
  }
  bool read_bytes(std::size_t count, std::string& out) {
    const std::size_t byte = position_ / 8;
    if ((position_ & 7) != 0 || byte + count > data_.size()) return false;
    out.append(reinterpret_cast<const char*>(data_.data() + byte), count);
    position_ += count * 8;
    return true;
  }
  bool at_end() const { return position_ == data_.size() * 8; }

  bool failed = false;

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

constexpr int MAX_CODE_LENGTH = 15;

// A canonical prefix code (section 3.2), decoded one bit at a time.
class PrefixCode {
 public:
  // From a code length per symbol; false when the lengths do not form a code.
  bool build(const std::vector<std::uint8_t>& lengths) {
    counts_.fill(0);
    symbols_.clear();
    single_ = -1;
    int used = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == 0) continue;
      ++counts_[lengths[s]];
      ++used;
      single_ = static_cast<int>(s);
    }
    if (used == 0) return false;
    if (used > 1) single_ = -1;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
      for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == length) symbols_.push_back(static_cast<std::uint16_t>(s));
      }
    }
    return true;
  }
  // A code of one symbol that takes no bits.
  void build_single(int symbol) {
    counts_.fill(0);
    symbols_.assign(1, static_cast<std::uint16_t>(symbol));
    single_ = symbol;
  }

  int read(BitReader& in) const {
    if (single_ >= 0) return single_;
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
      code |= static_cast<int>(in.bits(1));
      const int count = counts_[length];
      if (code - first < count) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    in.failed = true;
    return 0;
  }

 private:
  std::array<int, MAX_CODE_LENGTH + 1> counts_{};
  std::vector<std::uint16_t> symbols_;
  int single_ = -1;
};

int alphabet_bits(int alphabet_size) {
  int bits = 0;
  while ((1 << bits) < alphabet_size) ++bits;
  return bits;
}

// Section 3.4.
bool read_simple_code(BitReader& in, int alphabet_size, PrefixCode& code) {
  const int count = static_cast<int>(in.bits(2)) + 1;
  const int bits = alphabet_bits(alphabet_size);
  std::array<int, 4> symbols{};
  for (int i = 0; i < count; ++i) {
    symbols[static_cast<std::size_t>(i)] = static_cast<int>(in.bits(bits));
    if (symbols[static_cast<std::size_t>(i)] >= alphabet_size) return false;
    for (int j = 0; j < i; ++j) {
      if (symbols[static_cast<std::size_t>(j)] == symbols[static_cast<std::size_t>(i)])
        return false;
    }
  }
  if (count == 1) {
    code.build_single(symbols[0]);
    return !in.failed;
  }
  std::array<std::uint8_t, 4> lengths{};
  switch (count) {
    case 2:
      lengths = {1, 1, 0, 0};
      break;
    case 3:
      lengths = {1, 2, 2, 0};
      break;
    default:
      lengths = in.bits(1) ? std::array<std::uint8_t, 4>{1, 2, 3, 3}
                           : std::array<std::uint8_t, 4>{2, 2, 2, 2};
  }
  std::vector<std::uint8_t> all(static_cast<std::size_t>(alphabet_size), 0);
  for (int i = 0; i < count; ++i) {
    all[static_cast<std::size_t>(symbols[static_cast<std::size_t>(i)])] =
        lengths[static_cast<std::size_t>(i)];
  }
  return !in.failed && code.build(all);
}

// Section 3.5.
bool read_complex_code(BitReader& in, int skip, int alphabet_size, PrefixCode& code) {
  static constexpr std::array<int, 18> ORDER = {1, 2, 3, 4,  0,  5,  17, 6,  16,
                                                7, 8, 9, 10, 11, 12, 13, 14, 15};
  PrefixCode length_code_lengths_code;
  length_code_lengths_code.build({2, 4, 3, 2, 2, 4});  // lengths of the symbols 0-5
  std::vector<std::uint8_t> length_code_lengths(18, 0);
  int space = 32;
  int nonzero = 0;
  for (int i = skip; i < 18 && space > 0; ++i) {
    const int length = length_code_lengths_code.read(in);
    length_code_lengths[static_cast<std::size_t>(ORDER[static_cast<std::size_t>(i)])] =
        static_cast<std::uint8_t>(length);
    if (length != 0) {
      space -= 32 >> length;
      ++nonzero;
    }
  }
  if (in.failed || (nonzero != 1 && space != 0)) return false;
  PrefixCode length_code;
  if (nonzero == 1) {
    const auto it = std::find_if(length_code_lengths.begin(), length_code_lengths.end(),
                                 [](std::uint8_t l) { return l != 0; });
    length_code.build_single(static_cast<int>(it - length_code_lengths.begin()));
  } else if (!length_code.build(length_code_lengths)) {
    return false;
  }

  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(alphabet_size), 0);
  int symbol = 0;
  int previous_length = 8;
  int repeat = 0;
  int repeat_length = 0;
  space = 32768;
  while (symbol < alphabet_size && space > 0) {
    const int value = length_code.read(in);
    if (in.failed) return false;
    if (value < 16) {
      repeat = 0;
      lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(value);
      if (value != 0) {
        previous_length = value;
        space -= 32768 >> value;
      }
      continue;
    }
    const int extra_bits = value == 16 ? 2 : 3;
    const int new_length = value == 16 ? previous_length : 0;
    if (repeat_length != new_length) {
      repeat = 0;
      repeat_length = new_length;
    }
    const int old_repeat = repeat;
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    repeat += static_cast<int>(in.bits(extra_bits)) + 3;
    const int delta = repeat - old_repeat;
    if (symbol + delta > alphabet_size) return false;
    for (int i = 0; i < delta; ++i) {
      lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(repeat_length);
    }
    if (repeat_length != 0) space -= delta << (15 - repeat_length);
  }
  if (in.failed || space != 0) return false;
  return code.build(lengths);
}

bool read_prefix_code(BitReader& in, int alphabet_size, PrefixCode& code) {
  const int skip = static_cast<int>(in.bits(2));
  if (skip == 1) return read_simple_code(in, alphabet_size, code);
  return read_complex_code(in, skip, alphabet_size, code);
}

// Section 9.2: NBLTYPES, NTREES and the like, 1 to 256.
int read_count_1_to_256(BitReader& in) {
  if (in.bits(1) == 0) return 1;
  const int n = static_cast<int>(in.bits(3));
  if (n == 0) return 2;
  return (1 << n) + static_cast<int>(in.bits(n)) + 1;
}

struct Range {
  std::uint32_t base;
  int extra;
};

// Section 6.
constexpr std::array<Range, 26> BLOCK_COUNTS = {{
    {1, 2},     {5, 2},     {9, 2},     {13, 2},    {17, 3},     {25, 3},  {33, 3},
    {41, 3},    {49, 4},    {65, 4},    {81, 4},    {97, 4},     {113, 5}, {145, 5},
    {177, 5},   {209, 5},   {241, 6},   {305, 6},   {369, 7},    {497, 8}, {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
}};

// Section 5.
constexpr std::array<Range, 24> INSERT_LENGTHS = {{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
}};
constexpr std::array<Range, 24> COPY_LENGTHS = {{
    {2, 0},  {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},     {9, 0},
    {10, 1}, {12, 1},  {14, 2},  {18, 2},  {22, 3},  {30, 3},  {38, 4},    {54, 4},
    {70, 5}, {102, 5}, {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24},
}};
// Insert and copy length codes of each cell of 64 command symbols.
constexpr std::array<int, 11> CELL_INSERT = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::array<int, 11> CELL_COPY = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

int literal_context(int mode, std::uint8_t p1, std::uint8_t p2) {
  switch (mode) {
    case 0:
      return p1 & 0x3f;
    case 1:
      return p1 >> 2;
    case 2:
      return UTF8_CONTEXT[p1] | UTF8_CONTEXT[256 + p2];
    default:
      return signed_class(p1) << 3 | signed_class(p2);
  }
}

// One category of block types (literals, commands or distances): section 6.
struct BlockSwitch {
  int types = 1;
  PrefixCode type_code;
  PrefixCode count_code;
  int type = 0;
  int previous_type = 1;
  std::uint32_t remaining = 1u << 28;

  bool read_header(BitReader& in) {
    types = read_count_1_to_256(in);
    type = 0;
    previous_type = 1;
    remaining = 1u << 28;
    if (types < 2) return !in.failed;
    if (!read_prefix_code(in, types + 2, type_code)) return false;
    if (!read_prefix_code(in, 26, count_code)) return false;
    remaining = read_count(in);
    return !in.failed;
  }
  std::uint32_t read_count(BitReader& in) const {
    const Range& r = BLOCK_COUNTS[static_cast<std::size_t>(count_code.read(in))];
    return r.base + in.bits(r.extra);
  }
  // Called before each symbol of the category.
  void next(BitReader& in) {
    if (remaining == 0) {
      const int symbol = type_code.read(in);
      int new_type = symbol == 0 ? previous_type : symbol == 1 ? type + 1 : symbol - 2;
      if (new_type >= types) new_type -= types;
      previous_type = type;
      type = new_type;
      remaining = read_count(in);
    }
    --remaining;
  }
};

// Section 7.3.
bool read_context_map(BitReader& in, int size, int trees, std::vector<std::uint8_t>& map) {
  map.assign(static_cast<std::size_t>(size), 0);
  if (trees < 2) return !in.failed;
  const int rle_max = in.bits(1) ? static_cast<int>(in.bits(4)) + 1 : 0;
  PrefixCode code;
  if (!read_prefix_code(in, trees + rle_max, code)) return false;
  for (int i = 0; i < size;) {
    const int symbol = code.read(in);
    if (in.failed) return false;
    if (symbol == 0) {
      map[static_cast<std::size_t>(i++)] = 0;
    } else if (symbol <= rle_max) {
      const int run = (1 << symbol) + static_cast<int>(in.bits(symbol));
      if (i + run > size) return false;
      for (int j = 0; j < run; ++j) map[static_cast<std::size_t>(i++)] = 0;
    } else {
      map[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol - rle_max);
    }
  }
  if (in.bits(1)) {  // inverse move-to-front
    std::array<std::uint8_t, 256> mtf{};
    for (int i = 0; i < 256; ++i) mtf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (std::uint8_t& value : map) {
      const std::uint8_t index = value;
      value = mtf[index];
      std::copy_backward(mtf.begin(), mtf.begin() + index, mtf.begin() + index + 1);
      mtf[0] = value;
    }
  }
  return !in.failed && std::ranges::all_of(map, [&](std::uint8_t v) { return v < trees; });
}

// Upper-cases one UTF-8 sequence in place; returns its length (section 8).
std::size_t to_upper(std::string& word, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(word[i]); };
  if (byte(at) < 0xc0) {
    if (byte(at) >= 'a' && byte(at) <= 'z') word[at] = static_cast<char>(byte(at) ^ 32);
    return 1;
  }
  if (byte(at) < 0xe0) {
    if (at + 1 < word.size()) word[at + 1] = static_cast<char>(byte(at + 1) ^ 32);
    return 2;
  }
  if (at + 2 < word.size()) word[at + 2] = static_cast<char>(byte(at + 2) ^ 5);
  return 3;
}

std::string transform_word(std::string word, const Transform& t) {
  if (t.kind > KIND_OMIT_LAST && t.kind <= KIND_OMIT_LAST + KIND_MAX_OMITTED) {
    const auto n = static_cast<std::size_t>(t.kind - KIND_OMIT_LAST);
    word.erase(word.size() - std::min(word.size(), n));
  } else if (t.kind > KIND_OMIT_FIRST && t.kind <= KIND_OMIT_FIRST + KIND_MAX_OMITTED) {
    const auto n = static_cast<std::size_t>(t.kind - KIND_OMIT_FIRST);
    word.erase(0, std::min(word.size(), n));
  } else if (t.kind == KIND_UPPERCASE_FIRST && !word.empty()) {
    to_upper(word, 0);
  } else if (t.kind == KIND_UPPERCASE_ALL) {
    for (std::size_t i = 0; i < word.size();) i += to_upper(word, i);
  }
  return t.prefix + word + t.suffix;
}

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> stream, std::size_t size) : in_(stream), size_(size) {
    out_.reserve(size);
  }

  std::optional<std::string> run() {
    if (!read_window_bits()) return std::nullopt;
    for (bool last = false; !last;) {
      last = in_.bits(1) != 0;
      if (in_.failed) return std::nullopt;
      if (last && in_.bits(1) != 0) break;  // ISLASTEMPTY
      if (!meta_block(last)) return std::nullopt;
    }
    if (!in_.align_to_byte() || !in_.at_end() || out_.size() != size_) return std::nullopt;
    return std::move(out_);
  }

 private:
  // Section 9.1.
  bool read_window_bits() {
    int wbits = 16;
    if (in_.bits(1)) {
      const int n = static_cast<int>(in_.bits(3));
      if (n != 0) {
        wbits = 17 + n;
      } else {
        const int m = static_cast<int>(in_.bits(3));
        if (m == 1) return false;
        wbits = m == 0 ? 17 : 8 + m;
      }
    }
    max_backward_ = (std::size_t{1} << wbits) - 16;
    return !in_.failed;
  }

  // Section 9.2 and 9.3.
  bool meta_block(bool last) {
    const int nibbles_code = static_cast<int>(in_.bits(2));
    if (nibbles_code == 3) return metadata();
    const int nibbles = nibbles_code + 4;
    const std::uint32_t mlen_minus_1 = in_.bits(nibbles * 4);
    if (nibbles > 4 && (mlen_minus_1 >> ((nibbles - 1) * 4)) == 0) return false;
    std::size_t remaining = std::size_t{mlen_minus_1} + 1;
    if (out_.size() + remaining > size_) return false;
    if (!last && in_.bits(1)) {  // ISUNCOMPRESSED
      return in_.align_to_byte() && in_.read_bytes(remaining, out_);
    }

    BlockSwitch literal_blocks;
    BlockSwitch command_blocks;
    BlockSwitch distance_blocks;
    if (!literal_blocks.read_header(in_) || !command_blocks.read_header(in_) ||
        !distance_blocks.read_header(in_)) {
      return false;
    }
    const int postfix = static_cast<int>(in_.bits(2));
    const int direct = static_cast<int>(in_.bits(4)) << postfix;
    std::vector<int> modes(static_cast<std::size_t>(literal_blocks.types));
    for (int& mode : modes) mode = static_cast<int>(in_.bits(2));
    const int literal_trees = read_count_1_to_256(in_);
    std::vector<std::uint8_t> literal_map;
    if (!read_context_map(in_, 64 * literal_blocks.types, literal_trees, literal_map)) return false;
    const int distance_trees = read_count_1_to_256(in_);
    std::vector<std::uint8_t> distance_map;
    if (!read_context_map(in_, 4 * distance_blocks.types, distance_trees, distance_map)) {
      return false;
    }
    std::vector<PrefixCode> literal_codes(static_cast<std::size_t>(literal_trees));
    for (PrefixCode& code : literal_codes) {
      if (!read_prefix_code(in_, 256, code)) return false;
    }
    std::vector<PrefixCode> command_codes(static_cast<std::size_t>(command_blocks.types));
    for (PrefixCode& code : command_codes) {
      if (!read_prefix_code(in_, 704, code)) return false;
    }
    const int distance_alphabet = 16 + direct + (48 << postfix);
    std::vector<PrefixCode> distance_codes(static_cast<std::size_t>(distance_trees));
    for (PrefixCode& code : distance_codes) {
      if (!read_prefix_code(in_, distance_alphabet, code)) return false;
    }

    while (remaining > 0) {
      command_blocks.next(in_);
      const int command = command_codes[static_cast<std::size_t>(command_blocks.type)].read(in_);
      const std::size_t cell = static_cast<std::size_t>(command >> 6);
      const Range& insert =
          INSERT_LENGTHS[static_cast<std::size_t>(CELL_INSERT[cell] + ((command >> 3) & 7))];
      const Range& copy = COPY_LENGTHS[static_cast<std::size_t>(CELL_COPY[cell] + (command & 7))];
      const std::size_t insert_length = insert.base + in_.bits(insert.extra);
      const std::size_t copy_length = copy.base + in_.bits(copy.extra);
      if (in_.failed || insert_length > remaining) return false;

      for (std::size_t i = 0; i < insert_length; ++i) {
        literal_blocks.next(in_);
        const int context = literal_context(modes[static_cast<std::size_t>(literal_blocks.type)],
                                            last_byte(1), last_byte(2));
        const std::uint8_t tree =
            literal_map[static_cast<std::size_t>(64 * literal_blocks.type + context)];
        out_.push_back(static_cast<char>(literal_codes[tree].read(in_)));
      }
      remaining -= insert_length;
      if (in_.failed) return false;
      if (remaining == 0) break;

      int distance_code = 0;
      if (cell >= 2) {
        distance_blocks.next(in_);
        const int context = copy_length > 4 ? 3 : static_cast<int>(copy_length) - 2;
        const std::uint8_t tree =
            distance_map[static_cast<std::size_t>(4 * distance_blocks.type + context)];
        if (tree >= distance_codes.size()) return false;
        distance_code = distance_codes[tree].read(in_);
      }
      const std::int64_t distance = resolve_distance(distance_code, postfix, direct);
      if (in_.failed || distance <= 0) return false;

      const std::size_t max_distance = std::min(max_backward_, out_.size());
      if (static_cast<std::size_t>(distance) > max_distance) {
        if (!dictionary_word(static_cast<std::size_t>(distance) - max_distance - 1, copy_length,
                             remaining)) {
          return false;
        }
        continue;
      }
      if (copy_length > remaining) return false;
      const std::size_t from = out_.size() - static_cast<std::size_t>(distance);
      for (std::size_t i = 0; i < copy_length; ++i) out_.push_back(out_[from + i]);
      remaining -= copy_length;
      if (distance_code != 0) {
        recent_[recent_index_ & 3] = distance;
        ++recent_index_;
      }
    }
    return true;
  }

  bool metadata() {
    if (in_.bits(1) != 0) return false;  // reserved
    const int bytes = static_cast<int>(in_.bits(2));
    std::uint32_t length = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t byte = in_.bits(8);
      if (i == bytes - 1 && bytes > 1 && byte == 0) return false;
      length |= byte << (8 * i);
    }
    if (bytes > 0) ++length;
    std::string skipped;
    return in_.align_to_byte() && in_.read_bytes(length, skipped);
  }

  // Section 4.
  std::int64_t resolve_distance(int code, int postfix, int direct) {
    auto recent = [&](int back) { return recent_[(recent_index_ - 1 - back) & 3]; };
    if (code < 16) {
      static constexpr std::array<int, 16> SOURCE = {0, 1, 2, 3, 0, 0, 0, 0,
                                                     0, 0, 1, 1, 1, 1, 1, 1};
      static constexpr std::array<int, 16> DELTA = {0,  0, 0,  0, -1, 1, -2, 2,
                                                    -3, 3, -1, 1, -2, 2, -3, 3};
      return recent(SOURCE[static_cast<std::size_t>(code)]) + DELTA[static_cast<std::size_t>(code)];
    }
    if (code < 16 + direct) return code - 15;
    const int d = code - direct - 16;
    const int distance_bits = 1 + (d >> (postfix + 1));
    const int high = d >> postfix;
    const int low = d & ((1 << postfix) - 1);
    const std::int64_t offset = ((std::int64_t{2} + (high & 1)) << distance_bits) - 4;
    return ((offset + in_.bits(distance_bits)) << postfix) + low + direct + 1;
  }

  // Section 8: a reference past the window names a transformed dictionary word.
  bool dictionary_word(std::size_t word_id, std::size_t length, std::size_t& remaining) {
    if (length < 4 || length > 24) return false;
    const int bits = NDBITS[length];
    const std::size_t index = word_id & ((std::size_t{1} << bits) - 1);
    const std::size_t transform = word_id >> bits;
    if (transform >= static_cast<std::size_t>(TRANSFORM_COUNT)) return false;
    std::size_t offset = 0;
    for (std::size_t l = 4; l < length; ++l) offset += l << NDBITS[l];
    offset += index * length;
    const std::string word =
        transform_word(std::string(reinterpret_cast<const char*>(DICTIONARY + offset), length),
                       TRANSFORMS[transform]);
    if (word.size() > remaining) return false;
    out_ += word;
    remaining -= word.size();
    return true;
  }

  std::uint8_t last_byte(std::size_t back) const {
    return out_.size() >= back ? static_cast<std::uint8_t>(out_[out_.size() - back]) : 0;
  }

  BitReader in_;
  std::size_t size_;
  std::string out_;
  std::size_t max_backward_ = 0;
  std::array<std::int64_t, 4> recent_ = {16, 15, 11, 4};
  std::size_t recent_index_ = 4;  // the next slot to write; the last one written holds 4
};

}  // namespace

std::optional<std::string> decode(std::span<const std::uint8_t> stream, std::size_t size) {
  return Decoder(stream, size).run();
}

}  // namespace platform::brotli
