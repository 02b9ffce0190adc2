// UTF-8 and UTF-16: the tool's strings and the byte forms of files and streams, the same on
// every system.
//
// The tool's strings are UTF-8. A string decoded from UTF-16 may carry a lone surrogate,
// kept as its three-byte generalized UTF-8 form so that nothing is lost until the string
// is encoded again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarc {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsWellFormedUtf8(std::span<const std::uint8_t> bytes);

// The text of well-formed UTF-8 bytes. Throws the "No mapping ..." error for any other bytes.
std::string DecodeUtf8Strict(std::span<const std::uint8_t> bytes);

// The UTF-8 bytes of a string; a lone surrogate becomes U+FFFD. Never fails.
std::string EncodeUtf8(std::string_view text);

// The text of UTF-16 code units; lone surrogates pass through.
std::string DecodeUtf16(std::span<const std::uint8_t> bytes, bool big_endian);

// Appends the UTF-8 form of one code point (surrogates included).
void AppendUtf8(std::string& out, char32_t code_point);

// Byte view of a string, for the stream and file functions.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The UTF-16 code units of a string. A lone surrogate goes back to its own unit; bytes that
// form no character become U+FFFD each. Never fails.
std::u16string EncodeUtf16(std::string_view text);

}  // namespace zarc
