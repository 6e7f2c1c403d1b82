# Writes a C++ source holding the bytes of one file: cmake -DINPUT=... -DOUTPUT=... -P
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"embedded_icon.h\"

namespace platform::gtk {
namespace {
constexpr std::uint8_t ICON_PNG[] = {${bytes}};
}
std::span<const std::uint8_t> embedded_icon_png() { return ICON_PNG; }
}  // namespace platform::gtk
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
