// SPDX-License-Identifier: MIT
// Writes the static dictionary and the word transforms of Brotli (RFC 7932,
// appendices A and B) as a C++ source, for our own decoder. The data comes
// from the packaged libbrotlicommon: the dictionary's bytes directly, the
// transforms by applying each one to probe words.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
// Exported by libbrotlicommon 1.0.x.
struct LibDictionary {
  std::uint8_t size_bits_by_length[32];
  std::uint32_t offsets_by_length[32];
  std::size_t data_size;
  const std::uint8_t* data;
};
const LibDictionary* BrotliGetDictionary();
const void* BrotliGetTransforms();
int BrotliTransformDictionaryWord(std::uint8_t* dst, const std::uint8_t* word, int len,
                                  const void* transforms, int transform_index);
// Literal context lookup: for each of the four context modes, 256 entries for
// the last byte and 256 for the byte before it.
extern const std::uint8_t _kBrotliContextLookupTable[2048];
}

namespace {

// RFC 7932 section 8: NDBITS by word length, and the dictionary's size.
constexpr std::array<int, 25> NDBITS = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                        9, 9, 8, 7, 7,  8,  7,  7,  6,  6,  5,  5};
constexpr std::size_t DICTIONARY_SIZE = 122784;
constexpr int TRANSFORM_COUNT = 121;

// Transform kinds as the decoder numbers them: 0 identity, 1-9 omit last n,
// 10 uppercase first, 11 uppercase all, 12-20 omit first n-11.
enum Kind : int { IDENTITY = 0, UPPERCASE_FIRST = 10, UPPERCASE_ALL = 11 };

std::string apply_kind(std::string word, int kind) {
  if (kind >= 1 && kind <= 9) return word.substr(0, word.size() - static_cast<std::size_t>(kind));
  if (kind >= 12 && kind <= 20) return word.substr(static_cast<std::size_t>(kind - 11));
  if (kind == UPPERCASE_FIRST) word[0] = static_cast<char>(word[0] ^ 32);
  if (kind == UPPERCASE_ALL) {
    for (char& c : word) c = static_cast<char>(c ^ 32);
  }
  return word;
}

std::string transformed(const std::string& word, int index) {
  std::uint8_t out[128] = {};
  const int n =
      BrotliTransformDictionaryWord(out, reinterpret_cast<const std::uint8_t*>(word.data()),
                                    static_cast<int>(word.size()), BrotliGetTransforms(), index);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

int fail(const char* what) {
  std::fprintf(stderr, "brotli_tables: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: brotli_tables OUTPUT.cpp");

  const LibDictionary* dict = BrotliGetDictionary();
  if (dict == nullptr || dict->data == nullptr || dict->data_size != DICTIONARY_SIZE) {
    return fail("unexpected dictionary from libbrotlicommon");
  }
  std::uint32_t offset = 0;
  for (int length = 4; length <= 24; ++length) {
    if (dict->size_bits_by_length[length] != NDBITS[length] ||
        dict->offsets_by_length[length] != offset) {
      return fail("dictionary layout differs from RFC 7932");
    }
    offset += static_cast<std::uint32_t>(length) << NDBITS[length];
  }
  if (offset != DICTIONARY_SIZE) return fail("dictionary size differs from RFC 7932");

  // Literal contexts: the LSB6, MSB6 and signed modes are simple formulas
  // (checked here); the UTF-8 mode's table is taken as it is.
  const std::uint8_t* lut = _kBrotliContextLookupTable;
  auto signed_class = [](int b) {
    return b == 0    ? 0
           : b < 16  ? 1
           : b < 64  ? 2
           : b < 128 ? 3
           : b < 192 ? 4
           : b < 240 ? 5
           : b < 255 ? 6
                     : 7;
  };
  for (int b = 0; b < 256; ++b) {
    if (lut[b] != (b & 0x3f) || lut[256 + b] != 0 || lut[512 + b] != (b >> 2) ||
        lut[768 + b] != 0 || lut[1536 + b] != signed_class(b) << 3 ||
        lut[1792 + b] != signed_class(b)) {
      return fail("literal context table differs from RFC 7932");
    }
  }

  // Two probe words of 24 lower-case letters that differ at every position,
  // so that each transform's prefix and suffix are what both outputs share.
  const std::string probe_a = "abcdefghijklmnopqrstuvwx";
  const std::string probe_b = "nopqrstuvwxyzabcdefghijk";
  struct Transform {
    std::string prefix;
    int kind;
    std::string suffix;
  };
  std::vector<Transform> transforms;
  for (int i = 0; i < TRANSFORM_COUNT; ++i) {
    const std::string a = transformed(probe_a, i);
    const std::string b = transformed(probe_b, i);
    std::size_t pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
    std::size_t suf = 0;
    while (suf < a.size() - pre && suf < b.size() - pre &&
           a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) {
      ++suf;
    }
    const std::string middle = a.substr(pre, a.size() - pre - suf);
    int kind = -1;
    for (int k = 0; k <= 20 && kind < 0; ++k) {
      if (apply_kind(probe_a, k) == middle &&
          apply_kind(probe_b, k) == b.substr(pre, b.size() - pre - suf)) {
        kind = k;
      }
    }
    if (kind < 0) return fail("a transform is neither omission nor upper-casing");
    if (a.find('\0') != std::string::npos) return fail("a transform holds a NUL byte");
    transforms.push_back({a.substr(0, pre), kind, a.substr(a.size() - suf)});
  }

  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Generated by tools/brotli_tables from libbrotlicommon; do not edit.\n"
         "#include \"brotli/tables.h\"\n\n"
         "namespace platform::brotli {\n\n"
         "const std::uint8_t DICTIONARY[DICTIONARY_SIZE] = {";
  for (std::size_t i = 0; i < DICTIONARY_SIZE; ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<int>(dict->data[i]) << ",";
  }
  out << "\n};\n\nconst std::uint8_t UTF8_CONTEXT[512] = {";
  for (int i = 0; i < 512; ++i) {
    if (i % 32 == 0) out << "\n";
    out << static_cast<int>(lut[1024 + i]) << ",";
  }
  out << "\n};\n\nconst Transform TRANSFORMS[TRANSFORM_COUNT] = {\n";
  for (const Transform& t : transforms) {
    out << "    {" << c_string(t.prefix) << ", " << t.kind << ", " << c_string(t.suffix) << "},\n";
  }
  out << "};\n\n}  // namespace platform::brotli\n";
  return out ? 0 : fail("cannot write the output");
}
