// The "ANSI code page" on POSIX systems: Windows-1252.
#include <array>

#include "text_convert.h"

namespace zarc::platform {

namespace {

// 0x80..0x9F; the five bytes that Windows-1252 leaves undefined map to the C1 controls.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their own value as the code point; byte 0x85, for one, is
// looked up at kHighControls[5].
char32_t CodePoint(std::uint8_t b) { return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b; }

}  // namespace

// Each byte becomes one UTF-8 sequence of one to three bytes, so the reserve is only a lower
// bound.
std::string DecodeAnsi(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) AppendUtf8(out, CodePoint(b));
  return out;
}

// The lead byte alone picks the sequence length. A lead byte too near the end to hold its sequence
// is taken as its own value, so a final lone 0xC3 comes out as byte 0xC3.
std::string EncodeAnsi(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    char32_t cp = b0;
    std::size_t length = 1;
    if (b0 >= 0xF0 && i + 3 < text.size()) {
      length = 4;
      cp = ((b0 & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
    } else if (b0 >= 0xE0 && i + 2 < text.size()) {
      length = 3;
      cp = ((b0 & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    } else if (b0 >= 0xC0 && i + 1 < text.size()) {
      length = 2;
      cp = ((b0 & 0x1F) << 6) | (text[i + 1] & 0x3F);
    }
    i += length;
    char mapped = cp < 0x80 ? static_cast<char>(cp) : '?';
    // Any code point of 0x80 or more is searched over all 128 high bytes, so U+00E9 gives 0xE9,
    // while one that no byte decodes to, such as U+4E2D, stays '?'.
    for (int b = 0x80; b < 256 && cp >= 0x80; ++b) {
      if (CodePoint(static_cast<std::uint8_t>(b)) == cp) {
        mapped = static_cast<char>(b);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

}  // namespace zarc::platform
