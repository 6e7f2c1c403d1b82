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

#include "brotli/tables.h"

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

using namespace platform::brotli;

// A transform kind applied to a probe word of lower-case ASCII letters.
std::string apply_kind(std::string word, int kind) {
  if (kind > KIND_OMIT_LAST && kind <= KIND_OMIT_LAST + KIND_MAX_OMITTED) {
    return word.substr(0, word.size() - static_cast<std::size_t>(kind - KIND_OMIT_LAST));
  }
  if (kind > KIND_OMIT_FIRST && kind <= KIND_OMIT_FIRST + KIND_MAX_OMITTED) {
    return word.substr(static_cast<std::size_t>(kind - KIND_OMIT_FIRST));
  }
  if (kind == KIND_UPPERCASE_FIRST) word[0] = static_cast<char>(word[0] ^ 32);
  if (kind == KIND_UPPERCASE_ALL) {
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
  for (int b = 0; b < 256; ++b) {
    const int signed_b = signed_class(static_cast<std::uint8_t>(b));
    if (lut[b] != (b & 0x3f) || lut[256 + b] != 0 || lut[512 + b] != (b >> 2) ||
        lut[768 + b] != 0 || lut[1536 + b] != signed_b << 3 || lut[1792 + b] != signed_b) {
      return fail("literal context table differs from RFC 7932");
    }
  }

  // Two probe words of 24 lower-case letters that differ at every position,
  // so that each transform's prefix and suffix are what both outputs share.
  const std::string probe_a = "abcdefghijklmnopqrstuvwx";
  const std::string probe_b = "nopqrstuvwxyzabcdefghijk";
  struct ProbedTransform {
    std::string prefix;
    int kind;
    std::string suffix;
  };
  std::vector<ProbedTransform> transforms;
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
    for (int k = KIND_IDENTITY; k < KIND_COUNT && kind < 0; ++k) {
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
  for (const ProbedTransform& t : transforms) {
    out << "    {" << c_string(t.prefix) << ", " << t.kind << ", " << c_string(t.suffix) << "},\n";
  }
  out << "};\n\n}  // namespace platform::brotli\n";
  return out ? 0 : fail("cannot write the output");
}
