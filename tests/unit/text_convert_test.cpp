// Text conversion: strict UTF-8, UTF-16 with lone surrogates, the ANSI code page.
#include "text_convert.h"

#include <gtest/gtest.h>

#include "error.h"

namespace zarc::platform {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// The table gives each byte sequence one verdict, and both functions are checked against it.
// IsWellFormedUtf8 must return the verdict. On a valid sequence, DecodeUtf8Strict must return the
// same bytes unchanged. On an invalid one, it must throw Error with one fixed message, whatever
// the fault.
TEST(Utf8Strict, WellFormednessTable) {
  struct Case {
    const char* name;
    ByteVector bytes;
    bool valid;
  } cases[] = {
      {"empty", {}, true},
      {"ascii run longer than a word", ByteVector(17, 'a'), true},
      {"two bytes", {0xC3, 0xA9}, true},
      {"three bytes", {0xE2, 0x82, 0xAC}, true},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, true},
      {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, true},
      {"nul is a character", {0x00}, true},
      {"lone continuation", {0x80}, false},
      {"overlong slash", {0xC0, 0xAF}, false},
      {"overlong three bytes", {0xE0, 0x80, 0xAF}, false},
      {"surrogate", {0xED, 0xA0, 0x80}, false},
      {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false},
      {"cut at the end", {0x61, 0xE2, 0x82}, false},
      {"invalid after ascii run", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF}, false},
      {"windows-1252 e acute", {0xE9}, false},
  };
  for (const Case& c : cases) {
    // The loop runs every case inside one test, so each expectation carries c.name to show which
    // row failed.
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(DecodeUtf8Strict(c.bytes), std::string(c.bytes.begin(), c.bytes.end())) << c.name;
    } else {
      try {
        DecodeUtf8Strict(c.bytes);
        // This is reached only when DecodeUtf8Strict threw nothing. ADD_FAILURE records that and
        // lets the remaining cases run.
        ADD_FAILURE() << c.name << " decoded";
      } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "No mapping for the Unicode character exists in the target multi-byte code page");
      }
    }
  }
}

// Well-formed input passes through unchanged. Each three-byte sequence that encodes a lone
// surrogate becomes the three replacement bytes EF BF BD. In the mixed string, only the first
// three-byte sequence is replaced, while the ASCII around it and the final sequence are kept.
TEST(Utf8Encode, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(EncodeUtf8("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(EncodeUtf8("\xED\xB0\x80"), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8("x\xED\xA0\x80y\xED\x9F\xBF"), "x\xEF\xBF\xBDy\xED\x9F\xBF");
}

// The second argument picks the byte order: false reads low byte first, so 41 00 gives 'A'; true
// reads high byte first, so 00 41 gives 'A'. A surrogate pair becomes one four-byte sequence. A
// lone unit is still encoded rather than rejected, and a trailing odd byte is dropped.
TEST(Utf16Decode, PairsCombineAndLoneSurrogatesPass) {
  EXPECT_EQ(DecodeUtf16(ByteVector{0x41, 0x00, 0xE9, 0x00}, false), "A\xC3\xA9");
  EXPECT_EQ(DecodeUtf16(ByteVector{0x00, 0x41, 0x20, 0xAC}, true), "A\xE2\x82\xAC");
  EXPECT_EQ(DecodeUtf16(ByteVector{0x3D, 0xD8, 0x00, 0xDE}, false), "\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeUtf16(ByteVector{0x00, 0xDC, 0x41, 0x00}, false), "\xED\xB0\x80" "A");
  EXPECT_EQ(DecodeUtf16(ByteVector{0x41, 0x00, 0x42}, false), "A");  // odd byte dropped
}

TEST(AnsiCodePage, Windows1252BothWays) {
  EXPECT_EQ(DecodeAnsi(ByteVector{'a', 0xE9, 0x80, 0x9F}), "a\xC3\xA9\xE2\x82\xAC\xC5\xB8");
  // The five undefined bytes map to the C1 controls of the same value.
  EXPECT_EQ(DecodeAnsi(ByteVector{0x81, 0x8D, 0x8F, 0x90, 0x9D}), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  // Characters the code page lacks become '?'.
  EXPECT_EQ(EncodeAnsi("a\xC3\xA9\xE2\x82\xAC"), "a\xE9\x80");
  EXPECT_EQ(EncodeAnsi("\xE6\x97\xA5"), "?");
  // Decoding then encoding every byte value 0 to 255 must give back exactly that one byte. This
  // holds the five undefined bytes to their C1 mapping too.
  for (int b = 0; b < 256; ++b) {
    const ByteVector one = {static_cast<std::uint8_t>(b)};
    const std::string back = EncodeAnsi(DecodeAnsi(one));
    ASSERT_EQ(back.size(), 1u) << b;
    EXPECT_EQ(static_cast<std::uint8_t>(back[0]), b);
  }
}

}  // namespace
}  // namespace zarc::platform
