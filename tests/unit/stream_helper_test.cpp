// TFileLoader core members: integers in both byte orders, UTF-8 strings, access at offsets.
#include "stream_helper.h"

#include <gtest/gtest.h>

#include "stream_test_support.h"

#include <functional>

#include "error.h"
#include "stream.h"

namespace zarc {
namespace {

// One table row: the bytes to read, the byte order in force while reading them, and the value
// expected both as the return and in the buffer; int64 holds the 16-bit and 32-bit results alike.
struct IntCase {
  const char* name;
  TByteOrder order;
  ByteVector bytes;
  std::int64_t expected;
};

// Each row sets the byte order for the whole of TFileLoader through ByteOrderGuard, which puts
// little-endian back when the row ends, so one row's order never carries into the next. Example:
// bytes {0x00, 0x07} read little-endian give 0x0700 = 1792, and read big-endian give 7.
TEST(StreamHelperIntegers, ReadInt16AndInt32FollowTheByteOrder) {
  const IntCase int16_cases[] = {
      {"seven", TByteOrder::boLittleEndian, {0x07, 0x00}, 7},
      {"minus one", TByteOrder::boLittleEndian, {0xFF, 0xFF}, -1},
      {"lowest", TByteOrder::boLittleEndian, {0x00, 0x80}, -32768},
      {"big-endian seven", TByteOrder::boBigEndian, {0x00, 0x07}, 7},
      {"version stored backwards", TByteOrder::boLittleEndian, {0x00, 0x07}, 1792},
  };
  for (const IntCase& c : int16_cases) {
    ByteOrderGuard order(c.order);
    MemoryStream stream = StreamOf(c.bytes);
    std::int16_t buffer = 0;
    EXPECT_EQ(TFileLoader(stream).ReadInt16(buffer), c.expected) << c.name;
    EXPECT_EQ(buffer, c.expected) << c.name;
    // Position 2 shows the read consumes exactly the value's width and nothing past it.
    EXPECT_EQ(stream.Position(), 2) << c.name;
  }

  // Little-endian {0x41, 0x52, 0x43, 0x00} is 0x00435241 = 0x43*65536 + 0x52*256 + 0x41 = 4390912
  // + 20992 + 65 = 4411969.
  const IntCase int32_cases[] = {
      {"ARC magic", TByteOrder::boLittleEndian, {0x41, 0x52, 0x43, 0x00}, 4411969},
      {"minus one", TByteOrder::boLittleEndian, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"big-endian seven", TByteOrder::boBigEndian, {0x00, 0x00, 0x00, 0x07}, 7},
      {"high bit", TByteOrder::boLittleEndian, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
  };
  for (const IntCase& c : int32_cases) {
    ByteOrderGuard order(c.order);
    MemoryStream stream = StreamOf(c.bytes);
    std::int32_t buffer = 0;
    EXPECT_EQ(TFileLoader(stream).ReadInt32(buffer), c.expected) << c.name;
    EXPECT_EQ(buffer, c.expected) << c.name;
  }
}

TEST(StreamHelperIntegers, WriteInt32) {
  struct Case {
    TByteOrder order;
    std::int32_t value;
    ByteVector expected;
  } cases[] = {
      {TByteOrder::boLittleEndian, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {TByteOrder::boLittleEndian, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {TByteOrder::boBigEndian, 7, {0x00, 0x00, 0x00, 0x07}},
  };
  for (const Case& c : cases) {
    ByteOrderGuard order(c.order);
    // The stream already holds two bytes and sits at position 2, so the write appends after them
    // and must leave them unchanged.
    MemoryStream stream = StreamOf({0xAA, 0xBB}, 2);
    // The return is 6, the two bytes before plus the four written, so it counts from the stream's
    // start rather than counting the bytes written.
    EXPECT_EQ(TFileLoader(stream).WriteInt32(c.value), 6);
    ByteVector expected = {0xAA, 0xBB};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(stream.Bytes(), expected);
  }
}

TEST(StreamHelperIntegers, ShortReadsFailAfterConsumingWhatIsThere) {
  MemoryStream stream = StreamOf({0x01, 0x02, 0x03});
  std::int32_t buffer = 99;
  // Three bytes are there for a four-byte read: the call raises the read error, but the position
  // still moves past the three bytes it got.
  EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).ReadInt32(buffer); }), "Stream read error");
  EXPECT_EQ(stream.Position(), 3);

  // A position before the start fails with the same error as data that runs out.
  MemoryStream negative = StreamOf({0x01, 0x02, 0x03, 0x04}, -2);
  EXPECT_EQ(ErrorOf([&] { TFileLoader(negative).ReadInt32(buffer); }), "Stream read error");
}

// A read stops at a zero and consumes it, so "abc\0" ends at position 4. With no zero it runs to
// the end, and at or past the end it gives "" without moving. A cut lead byte or an encoded
// surrogate raises the mapping error only after the bytes through the zero have been consumed.
TEST(StreamHelperStrings, ZeroTerminatedRead) {
  struct Case {
    const char* name;
    ByteVector bytes;
    std::int64_t start;
    std::string expected;
    std::int64_t end_position;
    std::string error;
  } cases[] = {
      {"stops at zero", {0x61, 0x62, 0x63, 0x00, 0x64}, 0, "abc", 4, ""},
      {"lone zero", {0x00}, 0, "", 1, ""},
      {"at the end", {0x61}, 1, "", 1, ""},
      {"past the end", {0x61}, 9, "", 9, ""},
      {"runs to the end", {0x61, 0x62}, 0, "ab", 2, ""},
      {"two-byte character", {0xC3, 0xA9, 0x00}, 0, "\xC3\xA9", 3, ""},
      {"cut character", {0xC3, 0x00}, 0, "", 2, "No mapping for the Unicode character exists in the target multi-byte code page"},
      {"surrogate", {0xED, 0xA0, 0x80, 0x00}, 0, "", 4, "No mapping for the Unicode character exists in the target multi-byte code page"},
      {"negative position", {0x61, 0x00}, -1, "", -1, "Stream read error"},
  };
  for (const Case& c : cases) {
    MemoryStream stream = StreamOf(c.bytes, c.start);
    std::string buffer = "previous";
    const std::string error = ErrorOf([&] { EXPECT_EQ(TFileLoader(stream).ReadUTF8String(buffer), c.expected) << c.name; });
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(buffer, c.error.empty() ? c.expected : "previous") << c.name;
    // The position is not compared after a read error, since the negative start case never has a
    // meaningful end position.
    if (c.error != "Stream read error") {
      EXPECT_EQ(stream.Position(), c.end_position) << c.name;
    }
  }
}

// With a size of 3, zeros inside the span are kept as characters and fewer than 3 bytes left is a
// read error. In {A, B, C3, A9} the size ends the span after 0xC3 and splits é, which raises the
// mapping error.
TEST(StreamHelperStrings, SizedRead) {
  struct Case {
    const char* name;
    ByteVector bytes;
    std::string expected;
    std::string error;
  } cases[] = {
      {"GMD", {0x47, 0x4D, 0x44}, "GMD", ""},
      {"zeros are characters", {0x45, 0x46, 0x00}, std::string("EF\0", 3), ""},
      {"two bytes left", {0x45, 0x46}, "", "Stream read error"},
      {"character cut by the size", {0x41, 0x42, 0xC3, 0xA9}, "", "No mapping for the Unicode character exists in the target multi-byte code page"},
  };
  for (const Case& c : cases) {
    MemoryStream stream = StreamOf(c.bytes);
    std::string buffer;
    const std::string error = ErrorOf([&] { EXPECT_EQ(TFileLoader(stream).ReadUTF8String(buffer, 3), c.expected) << c.name; });
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A size far beyond the data fails without sizing memory by it.
  MemoryStream small = StreamOf({0x41});
  std::string buffer;
  EXPECT_EQ(ErrorOf([&] { TFileLoader(small).ReadUTF8String(buffer, 0xFFFFFFFFu); }), "Stream read error");
}

TEST(StreamHelperStrings, WriteUTF8String) {
  struct Case {
    const char* name;
    std::string text;
    bool terminator;
    ByteVector expected;
  } cases[] = {
      {"e acute with zero", "\xC3\xA9", true, {0xC3, 0xA9, 0x00}},
      {"empty with zero", "", true, {0x00}},
      {"empty without zero", "", false, {}},
      {"lone surrogate becomes U+FFFD", "a\xED\xA0\x80" "b", false, {0x61, 0xEF, 0xBF, 0xBD, 0x62}},
  };
  for (const Case& c : cases) {
    // The stream starts as {0x11} at position 1, so the text is appended, and the expected return
    // is that one byte plus the bytes written.
    MemoryStream stream = StreamOf({0x11}, 1);
    EXPECT_EQ(TFileLoader(stream).WriteUTF8String(c.text, c.terminator), 1 + static_cast<std::int64_t>(c.expected.size())) << c.name;
    ByteVector expected = {0x11};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(stream.Bytes(), expected) << c.name;
  }
  MemoryStream sized;
  // A size of 3 writes only the first three bytes of "abcdef" and adds no zero after them.
  EXPECT_EQ(TFileLoader(sized).WriteUTF8String(std::string("abcdef"), 3u), 3);
  EXPECT_EQ(sized.Bytes(), (ByteVector{0x61, 0x62, 0x63}));
}

// The Get members seek to an absolute offset, read, then seek back; here the stream starts at 7.
// Offsets 9 (the end of the data) and 100 (past it) both give "" and still restore 7.
TEST(StreamHelperOffsets, GetMembersRestoreThePositionOnlyOnSuccess) {
  MemoryStream stream = StreamOf({0x41, 0x52, 0x43, 0x00, 0x62, 0x63, 0x00, 0x00, 0x00}, 7);
  TFileLoader loader(stream);
  std::int32_t value = 0;
  EXPECT_EQ(loader.GetInt32(0, value), 4411969);
  EXPECT_EQ(stream.Position(), 7);

  std::string text;
  EXPECT_EQ(loader.GetUTF8String(4, text), "bc");
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_EQ(loader.GetUTF8String(9, text), "");
  EXPECT_EQ(loader.GetUTF8String(100, text), "");
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_EQ(loader.GetUTF8String(0, text, 3), "ARC");
  EXPECT_EQ(stream.Position(), 7);

  // Four bytes wanted, two there: the position stays where the failed read left it and the
  // slot still holds the position from before the call.
  EXPECT_EQ(ErrorOf([&] { loader.GetInt32(7, value); }), "Stream read error");
  // Offset 7 leaves only two of the four bytes wanted, so the position stays at 9, where the
  // failed read left it.
  EXPECT_EQ(stream.Position(), 9);
  // SavedPosition is a static on TFileLoader, so it can be checked after the failing call, and it
  // still holds 7.
  EXPECT_EQ(TFileLoader::SavedPosition(), 7);
}

TEST(StreamHelperSwaps, SwapReversesBytes) {
  // Each swap reverses the bytes of its value: 0x1234 becomes 0x3412 and 0x12345678 becomes
  // 0x78563412.
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
}

}  // namespace
}  // namespace zarc
