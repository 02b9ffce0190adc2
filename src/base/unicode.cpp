// UTF-8 and UTF-16 conversions.
#include "unicode.h"

#include "error.h"

namespace zarc {

// Picks the form by range: one byte below 0x80, two below 0x800, three below 0x10000, else four;
// for example, U+00E9 gives C3 A9. Surrogates are not refused, so a lone one comes out in its
// three-byte form ED A0..BF xx.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length of the well-formed sequence at bytes[i], or 0 (Unicode table 3-7).
std::size_t SequenceLength(std::span<const std::uint8_t> bytes, std::size_t i) {
  const std::uint8_t b0 = bytes[i];
  // Bytes below 0x80 are whole characters; left counts the bytes from i to the end.
  if (b0 < 0x80) return 1;
  const std::size_t left = bytes.size() - i;
  auto cont = [&](std::size_t k, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) {
    // Checking k against left makes a sequence cut off by the end of bytes count as malformed.
    return k < left && bytes[i + k] >= lo && bytes[i + k] <= hi;
  };
  // Starts at C2 because C0 and C1 could only encode characters that fit in one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  // E0 needs a second byte of at least A0; lower would be an overlong form of a character below
  // U+0800.
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // ED with a second byte past 9F would encode a surrogate (U+D800..DFFF), which UTF-8 excludes.
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // F4 with a second byte past 8F would go beyond U+10FFFF.
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

}  // namespace

bool IsWellFormedUtf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case in names and messages.
    while (i + 8 <= bytes.size()) {
      // Eight bytes at once; any byte with its high bit set stops this fast path, and that
      // position is checked sequence by sequence.
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::size_t length = SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string DecodeUtf8Strict(std::span<const std::uint8_t> bytes) {
  if (!IsWellFormedUtf8(bytes)) throw Error(ErrorKind::kNoMapping);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string EncodeUtf8(std::string_view text) {
  // Only surrogates (ED A0..BF xx) can make the tool's strings differ from UTF-8.
  if (text.find('\xED') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b1 = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
    // Each three-byte surrogate form becomes U+FFFD (EF BF BD); an ED near the end, or followed by
    // a byte outside A0..BF, is copied byte for byte.
    if (static_cast<std::uint8_t>(text[i]) == 0xED && b1 >= 0xA0 && b1 <= 0xBF && i + 2 < text.size()) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodeUtf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Whole units only; a trailing odd byte is ignored.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) -> char32_t {
    const std::uint8_t a = bytes[2 * k], b = bytes[2 * k + 1];
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t k = 0; k < units; ++k) {
    char32_t u = unit(k);
    // A high surrogate joins the next unit only when that is a low one; for example, D83D DE00
    // gives U+1F600. Otherwise the unit goes out alone.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);
  }
  return out;
}

// The inverse of DecodeUtf16 for its output, lone surrogates included; any other malformed byte
// becomes one U+FFFD.
std::u16string EncodeUtf16(std::string_view text) {
  const auto bytes = AsBytes(text);
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b0 = bytes[i];
    std::size_t length = SequenceLength(bytes, i);
    // The three-byte form of a lone surrogate, which DecodeUtf16 produces.
    if (length == 0 && b0 == 0xED && i + 2 < bytes.size() && bytes[i + 1] >= 0xA0 && bytes[i + 1] <= 0xBF &&
        (bytes[i + 2] & 0xC0) == 0x80) {
      length = 3;
    }
    char32_t cp = 0xFFFD;
    if (length == 1) {
      cp = b0;
    } else if (length == 2) {
      cp = (b0 & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
    } else if (length == 3) {
      cp = (b0 & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
    } else if (length == 4) {
      cp = (b0 & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12 | (bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
    }
    // A malformed byte advances by one, so decoding resumes at the next byte.
    i += length == 0 ? 1 : length;
    // Above the 16-bit range a pair is written; for example, U+1F600 minus 0x10000 is F600, giving
    // D800+3D = D83D and DC00+200 = DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace zarc
