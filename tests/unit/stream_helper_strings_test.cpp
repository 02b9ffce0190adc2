// TFileLoader strings, writes at an offset, and range copies to files and streams.
#include <gtest/gtest.h>

#include "stream_test_support.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "stream.h"
#include "stream_helper.h"
#include "platform.h"
#include "unit_support.h"

namespace zarc {
namespace {

// The exact messages the loader's errors carry, as ErrorOf returns them.
const std::string kReadError = "Stream read error";
const std::string kWriteError = "Stream write error";

// A stream that does not show its memory, so that the byte-by-byte paths run.
class PlainStream final : public Stream {
 public:
  // Each call copies the outer position into the inner memory stream, delegates, then copies the
  // result back. SetPosition on this stream, even past the end, takes effect at the next call.
  std::int64_t Read(void* buffer, std::int64_t count) override {
    inner_.SetPosition(position_);
    const std::int64_t n = inner_.Read(buffer, count);
    position_ = inner_.Position();
    return n;
  }
  // Writes follow the same copy-in, copy-out of the position as reads, so a write past the end
  // lands at the outer position.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    inner_.SetPosition(position_);
    const std::int64_t n = inner_.Write(buffer, count);
    position_ = inner_.Position();
    return n;
  }
  // Size and Bytes come straight from the inner stream; Bytes is for the tests to inspect and is
  // not part of Stream.
  std::int64_t Size() const override { return inner_.Size(); }
  const ByteVector& Bytes() const { return inner_.Bytes(); }

 private:
  // Only this class holds the data, so the loader sees a plain Stream and cannot reach its memory
  // directly.
  MemoryStream inner_;
};

// Runs check on the same bytes in a memory stream and in a plain stream.
void ForEachStreamKind(const ByteVector& bytes, std::int64_t position, const std::function<void(Stream&)>& check) {
  // The memory stream runs first, then the plain one; each starts empty and gets the same bytes
  // and position, so any difference comes from the stream kind.
  MemoryStream memory;
  PlainStream plain;
  for (Stream* stream : {static_cast<Stream*>(&memory), static_cast<Stream*>(&plain)}) {
    SCOPED_TRACE(stream == &memory ? "memory stream" : "plain stream");
    // Filling through WriteBuffer moves the position to the end, so SetPosition must follow to
    // place it at position.
    stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream->SetPosition(position);
    check(*stream);
  }
}

// Strings -----------------------------------------------------------------------

using ZeroTerminatedRead = std::function<std::string(TFileLoader&, std::string&)>;
using ZeroTerminatedGet = std::function<std::string(TFileLoader&, std::int64_t, std::string&)>;

// start is both the stream position for the read and the offset for Get. end_position is where the
// read stops, past a terminator it consumed.
struct ZeroTerminatedCase {
  const char* name;
  ByteVector bytes;
  std::int64_t start;
  std::string expected;
  std::int64_t end_position;
};

// Strings are the same in both byte orders, in streams that show their memory or not.
void CheckZeroTerminated(const ZeroTerminatedRead& read, const ZeroTerminatedGet& get,
                         const std::vector<ZeroTerminatedCase>& cases) {
  // Strings carry no byte order, yet each case runs under both settings to show the setting has no
  // effect.
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const ZeroTerminatedCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      ForEachStreamKind(c.bytes, c.start, [&](Stream& stream) {
        TFileLoader loader(stream);
        // "previous" differs from every expected text, so an empty result still shows Buffer was
        // replaced.
        std::string buffer = "previous";
        EXPECT_EQ(read(loader, buffer), c.expected);
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(stream.Position(), c.end_position);

        // 77 lies past the end of every case, so Get must read at its offset and then put this
        // position back.
        stream.SetPosition(77);
        std::string got = "previous";
        EXPECT_EQ(get(loader, c.start, got), c.expected);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(stream.Position(), 77);
      });
    }
  }
}

using SizedRead = std::function<std::string(TFileLoader&, std::string&, std::uint32_t)>;
using SizedGet = std::function<std::string(TFileLoader&, std::int64_t, std::string&, std::uint32_t)>;

// size is in the layout's units, and end_position counts the kBefore byte placed ahead of the
// data.
struct SizedCase {
  const char* name;
  ByteVector bytes;
  std::uint32_t size;
  std::string expected;
  std::int64_t end_position;
  std::string error;
};

// Sized reads start at offset 1; a failure keeps Buffer and, in Get, leaves the position.
void CheckSized(const SizedRead& read, const SizedGet& get, const std::vector<SizedCase>& cases) {
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const SizedCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      // A kBefore byte precedes the data so the read starts at position 1, catching a read that
      // ignores the position.
      ForEachStreamKind(Concat({{kBefore}, c.bytes}), 1, [&](Stream& stream) {
        TFileLoader loader(stream);
        std::string buffer = "previous";
        // On error Buffer keeps "previous"; a failed sized read never hands back a partial text.
        const std::string expected = c.error.empty() ? c.expected : "previous";
        // When the read throws, the inner EXPECT_EQ is never reached; ErrorOf alone checks the
        // message.
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(read(loader, buffer, c.size), c.expected); }), c.error);
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(stream.Position(), c.end_position);

        stream.SetPosition(77);
        std::string got = "previous";
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(get(loader, 1, got, c.size), c.expected); }), c.error);
        EXPECT_EQ(got, expected);
        // Like GetBytes, a failing sized Get leaves the position where the read stopped, while
        // SavedPosition() keeps 77.
        EXPECT_EQ(stream.Position(), c.error.empty() ? 77 : c.end_position);
        EXPECT_EQ(TFileLoader::SavedPosition(), 77);
      });
    }
  }
}

// The four writing members of one text layout.
struct StringWriters {
  std::function<std::int64_t(TFileLoader&, const std::string&, bool)> write_terminated;
  std::function<std::int64_t(TFileLoader&, const std::string&, std::uint32_t)> write_sized;
  std::function<void(TFileLoader&, const std::string&, std::int64_t, bool)> set_terminated;
  std::function<void(TFileLoader&, const std::string&, std::uint32_t, std::int64_t)> set_sized;
};

// When size is given the sized members run and terminator is ignored. expected holds the bytes
// both Write and Set produce.
struct WriteCase {
  const char* name;
  std::string text;
  std::optional<std::uint32_t> size;  // the sized members when given
  bool terminator;
  ByteVector expected;
};

// Write at position 1, and Set at offset 1 over as many bytes with the position at the end.
void CheckWrites(const StringWriters& writers, const std::vector<WriteCase>& cases) {
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      // Write appends after kBefore at position 1, and its result is the position just past the
      // written bytes.
      MemoryStream stream = StreamOf({kBefore}, 1);
      TFileLoader writer(stream);
      const std::int64_t result =
          c.size ? writers.write_sized(writer, c.text, *c.size) : writers.write_terminated(writer, c.text, c.terminator);
      EXPECT_EQ(result, 1 + static_cast<std::int64_t>(c.expected.size()));
      EXPECT_EQ(stream.Bytes(), Concat({{kBefore}, c.expected}));

      // A zeroed gap as wide as the expected bytes, with the position at the end, shows Set writes
      // exactly there and restores the position.
      MemoryStream target = StreamOf(Concat({{kBefore}, ByteVector(c.expected.size(), 0), {kAfter}}));
      target.SetPosition(target.Size());
      TFileLoader setter(target);
      if (c.size) {
        writers.set_sized(setter, c.text, *c.size, 1);
      } else {
        writers.set_terminated(setter, c.text, 1, c.terminator);
      }
      EXPECT_EQ(target.Bytes(), Concat({{kBefore}, c.expected, {kAfter}}));
      EXPECT_EQ(target.Position(), target.Size());
    }
  }
}

// The text comes back as UTF-8 converted from a single-byte code page. A missing terminator ends
// the text at the end of the stream without error, and a start past the end gives an empty text
// with the position unmoved.
TEST(StreamHelperAnsi, ZeroTerminatedRead) {
  CheckZeroTerminated([](TFileLoader& l, std::string& b) { return l.ReadAnsiString(b); },
                      [](TFileLoader& l, std::int64_t o, std::string& b) { return l.GetAnsiString(o, b); },
                      {
                          {"stops at zero", {0x41, 0x42, 0x00, 0x43}, 0, "AB", 3},
                          {"lone zero", {0x00}, 0, "", 1},
                          {"at the end", {0x41}, 1, "", 1},
                          {"past the end", {0x41}, 5, "", 5},
                          {"runs to the end", {0x41, 0x42}, 0, "AB", 2},
                          {"euro sign", {0x80, 0x00}, 0, "\xE2\x82\xAC", 2},
                          {"undefined byte becomes a C1 control", {0x81, 0x9D, 0x00}, 0, "\xC2\x81\xC2\x9D", 3},
                          {"latin letters", {0x20, 0xE9, 0xFF, 0x00}, 1, "\xC3\xA9\xC3\xBF", 4},
                      });
}

// The size counts source bytes, and zero bytes inside are kept. With 0xFFFFFFFF and one byte
// available, that byte is consumed (end position 2) before the read error.
TEST(StreamHelperAnsi, SizedRead) {
  CheckSized([](TFileLoader& l, std::string& b, std::uint32_t s) { return l.ReadAnsiString(b, s); },
             [](TFileLoader& l, std::int64_t o, std::string& b, std::uint32_t s) { return l.GetAnsiString(o, b, s); },
             {
                 {"zeros are characters", {0x41, 0x00, 0x42}, 3, std::string("A\0B", 3), 4, ""},
                 {"high bytes", {0xE9, 0x80}, 2, "\xC3\xA9\xE2\x82\xAC", 3, ""},
                 {"size 0", {0x41}, 0, "", 1, ""},
                 {"fewer bytes than asked", {0x41, 0x42}, 3, "", 3, kReadError},
                 {"size far beyond the data", {0x41}, 0xFFFFFFFFu, "", 2, kReadError},
             });
}

// Text is converted from UTF-8 to the code page before writing. A character with no mapping
// becomes one 0x3F byte, and the size counts converted bytes, so size 1 on the euro text writes
// only 0x80. A size beyond the text writes the text without padding.
TEST(StreamHelperAnsi, Write) {
  CheckWrites(
      {
          [](TFileLoader& l, const std::string& t, bool z) { return l.WriteAnsiString(t, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s) { return l.WriteAnsiString(t, s); },
          [](TFileLoader& l, const std::string& t, std::int64_t o, bool z) { l.SetAnsiString(t, o, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s, std::int64_t o) { l.SetAnsiString(t, s, o); },
      },
      {
          {"without zero", "AB", std::nullopt, false, {0x41, 0x42}},
          {"with zero", "AB", std::nullopt, true, {0x41, 0x42, 0x00}},
          {"empty with zero", "", std::nullopt, true, {0x00}},
          {"empty without zero", "", std::nullopt, false, {}},
          {"euro and e acute", "\xE2\x82\xAC\xC3\xA9", std::nullopt, false, {0x80, 0xE9}},
          {"C1 control back to its byte", "\xC2\x8F", std::nullopt, false, {0x8F}},
          {"no mapping becomes a question mark", "\xE6\x97\xA5", std::nullopt, true, {0x3F, 0x00}},
          {"first byte", "AB", 1u, false, {0x41}},
          {"first byte of a converted text", "\xE2\x82\xAC\xC3\xA9", 1u, false, {0x80}},
          {"size beyond the text", "AB", 5u, false, {0x41, 0x42}},
          {"size 0", "AB", 0u, false, {}},
      });
}

// Units are two bytes, low byte first, in both byte orders. The terminator must be a whole zero
// unit, so a zero pair split across two units does not stop the read. A trailing odd byte is left
// unread; "single byte" ends at position 0. Unpaired surrogates come back as three-byte sequences
// rather than failing.
TEST(StreamHelperUnicode, ZeroTerminatedRead) {
  CheckZeroTerminated([](TFileLoader& l, std::string& b) { return l.ReadUnicodeString(b); },
                      [](TFileLoader& l, std::int64_t o, std::string& b) { return l.GetUnicodeString(o, b); },
                      {
                          {"AB", {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, 0, "AB", 6},
                          {"one zero byte is a unit", {0x00, 0x41, 0x00, 0x00}, 0, "\xE4\x84\x80", 4},
                          {"odd byte left unread", {0x41, 0x00, 0x42}, 0, "A", 2},
                          {"stops at the zero unit", {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, 0, "A", 4},
                          {"zero pair across units is no terminator", {0x41, 0x00, 0x00, 0x42, 0x00, 0x00}, 0, "A\xE4\x88\x80", 6},
                          {"odd start", {0xEE, 0x41, 0x00, 0x00, 0x00}, 1, "A", 5},
                          {"lone high surrogate", {0x00, 0xD8, 0x41, 0x00, 0x00, 0x00}, 0, "\xED\xA0\x80" "A", 6},
                          {"lone low surrogate", {0x00, 0xDC, 0x00, 0x00}, 0, "\xED\xB0\x80", 4},
                          {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}, 0, "\xF0\x9F\x98\x80", 6},
                          {"at the end", {0x41, 0x00}, 2, "", 2},
                          {"single byte", {0x41}, 0, "", 0},
                          {"past the end", {0x41, 0x00}, 9, "", 9},
                      });
}

// The size counts two-byte units. In "half a unit short", three bytes follow kBefore for a size of
// 2, and all three are consumed (position 4) before the read error.
TEST(StreamHelperUnicode, SizedRead) {
  CheckSized([](TFileLoader& l, std::string& b, std::uint32_t s) { return l.ReadUnicodeString(b, s); },
             [](TFileLoader& l, std::int64_t o, std::string& b, std::uint32_t s) { return l.GetUnicodeString(o, b, s); },
             {
                 {"zero unit is a character", {0x41, 0x00, 0x00, 0x00}, 2, std::string("A\0", 2), 5, ""},
                 {"size counts units", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00}, 2, "AB", 5, ""},
                 {"lone surrogate", {0x3D, 0xD8}, 1, "\xED\xA0\xBD", 3, ""},
                 {"size 0", {0x41, 0x00}, 0, "", 1, ""},
                 {"half a unit short", {0x41, 0x00, 0x42}, 2, "", 4, kReadError},
                 {"size far beyond the data", {0x41, 0x00}, 0xFFFFFFFFu, "", 3, kReadError},
             });
}

// The size counts units, so size 1 on a surrogate pair writes only its high half. An invalid byte
// such as 0xFF becomes the unit 0xFFFD, stored FD FF. A three-byte sequence for a lone surrogate
// goes back to that single unit.
TEST(StreamHelperUnicode, Write) {
  CheckWrites(
      {
          [](TFileLoader& l, const std::string& t, bool z) { return l.WriteUnicodeString(t, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s) { return l.WriteUnicodeString(t, s); },
          [](TFileLoader& l, const std::string& t, std::int64_t o, bool z) { l.SetUnicodeString(t, o, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s, std::int64_t o) { l.SetUnicodeString(t, s, o); },
      },
      {
          {"with zero", "AB", std::nullopt, true, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
          {"without zero", "AB", std::nullopt, false, {0x41, 0x00, 0x42, 0x00}},
          {"empty with zero", "", std::nullopt, true, {0x00, 0x00}},
          {"e acute", "\xC3\xA9", std::nullopt, false, {0xE9, 0x00}},
          {"three-byte character", "\xE4\x84\x80", std::nullopt, false, {0x00, 0x41}},
          {"surrogate pair", "\xF0\x9F\x98\x80", std::nullopt, false, {0x3D, 0xD8, 0x00, 0xDE}},
          {"lone surrogate goes back to its unit", "\xED\xA0\x80" "A", std::nullopt, false, {0x00, 0xD8, 0x41, 0x00}},
          {"stray byte", "\xFF", std::nullopt, false, {0xFD, 0xFF}},
          {"one unit", "AB", 1u, false, {0x41, 0x00}},
          {"first half of a pair", "\xF0\x9F\x98\x80", 1u, false, {0x3D, 0xD8}},
          {"size beyond the text", "AB", 9u, false, {0x41, 0x00, 0x42, 0x00}},
      });
}

// Unlike the Unicode writer, a lone surrogate's three bytes are not copied but replaced by EF BF
// BD. The size counts UTF-8 bytes.
TEST(StreamHelperUtf8, SetMembers) {
  CheckWrites(
      {
          [](TFileLoader& l, const std::string& t, bool z) { return l.WriteUTF8String(t, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s) { return l.WriteUTF8String(t, s); },
          [](TFileLoader& l, const std::string& t, std::int64_t o, bool z) { l.SetUTF8String(t, o, z); },
          [](TFileLoader& l, const std::string& t, std::uint32_t s, std::int64_t o) { l.SetUTF8String(t, s, o); },
      },
      {
          {"e acute with zero", "\xC3\xA9", std::nullopt, true, {0xC3, 0xA9, 0x00}},
          {"lone surrogate becomes U+FFFD", "\xED\xA0\x80", std::nullopt, false, {0xEF, 0xBF, 0xBD}},
          {"first three bytes", "abcdef", 3u, false, {0x61, 0x62, 0x63}},
      });
}

// Writes at an offset ------------------------------------------------------------

TEST(StreamHelperOffsets, SetKeepsThePositionAndGrowsTheStream) {
  using Set = std::function<void(TFileLoader&, std::int64_t)>;
  // The stream holds 16 bytes 0xA0 to 0xAF at position 10. Each Set must leave position 10 and
  // grow the stream to offset + width, e.g. 14 + 4 = 18, or 20 + 2 = 22 when writing beyond the
  // end.
  struct Case {
    const char* name;
    Set set;
    std::int64_t offset;
    ByteVector expected;  // little-endian
    bool follows_byte_order;
    std::int64_t size_after;
  } cases[] = {
      {"SetInt32 inside", [](TFileLoader& l, std::int64_t o) { l.SetInt32(7, o); }, 4, {0x07, 0x00, 0x00, 0x00}, true, 16},
      {"SetInt32 across the end", [](TFileLoader& l, std::int64_t o) { l.SetInt32(7, o); }, 14, {0x07, 0x00, 0x00, 0x00}, true, 18},
      {"SetInt32 at the end", [](TFileLoader& l, std::int64_t o) { l.SetInt32(7, o); }, 16, {0x07, 0x00, 0x00, 0x00}, true, 20},
      {"SetUInt16 beyond the end", [](TFileLoader& l, std::int64_t o) { l.SetUInt16(0x1234, o); }, 20, {0x34, 0x12}, true, 22},
      {"SetInt64 across the end", [](TFileLoader& l, std::int64_t o) { l.SetInt64(42, o); }, 12, {0x2A, 0, 0, 0, 0, 0, 0, 0}, false, 20},
      {"SetAnsiString across the end", [](TFileLoader& l, std::int64_t o) { l.SetAnsiString("AB", o, true); }, 15, {0x41, 0x42, 0x00}, false, 18},
      {"SetUnicodeString at the start", [](TFileLoader& l, std::int64_t o) { l.SetUnicodeString("A", 1u, o); }, 0, {0x41, 0x00}, false, 16},
      {"SetBytes beyond the end", [](TFileLoader& l, std::int64_t o) { l.SetBytes(ByteVector{9, 8}, o); }, 17, {9, 8}, false, 19},
  };
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      ByteVector original(16);
      for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(0xA0 + i);
      MemoryStream stream = StreamOf(original, 10);
      TFileLoader loader(stream);
      c.set(loader, c.offset);
      EXPECT_EQ(stream.Position(), 10);
      ASSERT_EQ(stream.Size(), c.size_after);

      // Only SetInt32 and SetUInt16 are reversed under big-endian; SetInt64 and the text and byte
      // members never are.
      const bool reverse = c.follows_byte_order && order == TByteOrder::boBigEndian;
      const ByteVector expected = reverse ? ByteVector(c.expected.rbegin(), c.expected.rend()) : c.expected;
      const auto at = stream.Bytes().begin() + c.offset;
      EXPECT_EQ(ByteVector(at, at + static_cast<std::ptrdiff_t>(expected.size())), expected);
      // The bytes before the offset stay as they were.
      const auto kept = std::min<std::size_t>(static_cast<std::size_t>(c.offset), original.size());
      EXPECT_EQ(ByteVector(stream.Bytes().begin(), stream.Bytes().begin() + static_cast<std::ptrdiff_t>(kept)),
                ByteVector(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(kept)));
    }
  }
}

// A failing Set moves the position to its offset, 2 or -3, and leaves it there, while
// SavedPosition() holds the position found before, 5 or 6.
TEST(StreamHelperOffsets, FailingSetLeavesThePosition) {
  using Set = std::function<void(TFileLoader&, std::int64_t)>;
  struct Case {
    const char* name;
    Set set;
  } cases[] = {
      {"SetInt32", [](TFileLoader& l, std::int64_t o) { l.SetInt32(7, o); }},
      {"SetByte", [](TFileLoader& l, std::int64_t o) { l.SetByte(7, o); }},
      {"SetBytes", [](TFileLoader& l, std::int64_t o) { l.SetBytes(ByteVector{1, 2}, 2, o); }},
      {"Set7BitEncodedInt", [](TFileLoader& l, std::int64_t o) { l.Set7BitEncodedInt(300, o); }},
      {"SetAnsiString", [](TFileLoader& l, std::int64_t o) { l.SetAnsiString("A", 1u, o); }},
      {"SetUTF8String", [](TFileLoader& l, std::int64_t o) { l.SetUTF8String("A", o, true); }},
      {"SetUnicodeString", [](TFileLoader& l, std::int64_t o) { l.SetUnicodeString("A", o, false); }},
  };
  const ByteVector bytes(8, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stream that takes no writes: the position stays at the offset.
    ByteView read_only(bytes);
    read_only.SetPosition(5);
    TFileLoader view_loader(read_only);
    EXPECT_EQ(ErrorOf([&] { c.set(view_loader, 2); }), kWriteError);
    EXPECT_EQ(read_only.Position(), 2);
    EXPECT_EQ(TFileLoader::SavedPosition(), 5);

    // A memory stream takes no writes at a negative position.
    MemoryStream stream = StreamOf(bytes, 6);
    TFileLoader stream_loader(stream);
    EXPECT_EQ(ErrorOf([&] { c.set(stream_loader, -3); }), kWriteError);
    EXPECT_EQ(stream.Position(), -3);
    EXPECT_EQ(TFileLoader::SavedPosition(), 6);
    EXPECT_EQ(stream.Bytes(), bytes);
  }
}

// Range copies -------------------------------------------------------------------

ByteVector Source() {
  // Each byte equals its index + 1, so any slice shows exactly which range was copied.
  ByteVector bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

// With no offset, Dump copies from the current position. from and copied give the slice expected
// in the target, and dump_end is the source position Dump leaves.
struct CopyCase {
  const char* name;
  std::int64_t start;
  std::optional<std::int64_t> offset;
  std::int32_t size;
  std::int64_t from;    // first byte copied
  std::int64_t copied;  // bytes copied
  std::int64_t dump_end;
  std::string error;
};

// Example: "short at the position" starts at 60 with size 10, so only bytes 60..63 are copied, the
// source ends at 64 and a read error follows. A negative size copies nothing without error but
// still moves the source to its offset.
const CopyCase kCopyCases[] = {
    {"ten at the position", 5, std::nullopt, 10, 5, 10, 15, ""},
    {"ten at offset 0 from 50", 50, 0, 10, 0, 10, 10, ""},
    {"the whole stream", 7, 0, 64, 0, 64, 64, ""},
    {"size 0", 5, std::nullopt, 0, 5, 0, 5, ""},
    {"size 0 at an offset", 5, 20, 0, 20, 0, 20, ""},
    {"negative size", 5, 20, -4, 20, 0, 20, ""},
    {"short at the position", 60, std::nullopt, 10, 60, 4, 64, kReadError},
    {"short at an offset", 3, 60, 10, 60, 4, 64, kReadError},
    {"offset past the end", 3, 70, 1, 70, 0, 70, kReadError},
    {"negative offset", 3, -2, 4, 0, 0, -2, kReadError},
    {"size far beyond the data", 0, 62, std::numeric_limits<std::int32_t>::max(), 62, 2, 64, kReadError},
};

// from and count must lie within bytes; the cases keep count at 0 whenever from is outside the 64
// bytes.
ByteVector Slice(const ByteVector& bytes, std::int64_t from, std::int64_t count) {
  return ByteVector(bytes.begin() + from, bytes.begin() + from + count);
}

TEST(StreamHelperDump, IntoStreams) {
  const ByteVector source = Source();
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    const ByteVector expected = Concat({{0xAA}, Slice(source, c.from, c.copied)});
    ForEachStreamKind(source, c.start, [&](Stream& stream) {
      TFileLoader loader(stream);
      // The copy lands at position 1 and overwrites 0xBB; the target keeps 0xBB only when nothing
      // was copied.
      MemoryStream target = StreamOf({0xAA, 0xBB}, 1);
      const std::string error = ErrorOf([&] { c.offset ? loader.Dump(target, *c.offset, c.size) : loader.Dump(target, c.size); });
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(stream.Position(), c.dump_end);
      const ByteVector written = c.copied > 0 ? expected : ByteVector{0xAA, 0xBB};
      EXPECT_EQ(target.Bytes(), written);
      EXPECT_EQ(target.Position(), 1 + c.copied);
      // Log exists only with an offset. It restores the source position on success and leaves it
      // at dump_end on failure.
      if (!c.offset) return;

      stream.SetPosition(c.start);
      MemoryStream logged = StreamOf({0xAA, 0xBB}, 1);
      EXPECT_EQ(ErrorOf([&] { loader.Log(logged, *c.offset, c.size); }), c.error);
      EXPECT_EQ(stream.Position(), c.error.empty() ? c.start : c.dump_end);
      EXPECT_EQ(TFileLoader::SavedPosition(), c.start);
      EXPECT_EQ(logged.Bytes(), written);
    });
  }
}

TEST(StreamHelperDump, IntoFiles) {
  const ByteVector source = Source();
  // The file is rewritten for every case and stream kind, so each dump starts from the same 100
  // bytes of 0x77.
  testing::TempDir folder;
  const std::string path = folder / "dump.bin";
  const ByteVector old_content(100, 0x77);
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    const ByteVector expected = Slice(source, c.from, c.copied);
    ForEachStreamKind(source, c.start, [&](Stream& stream) {
      TFileLoader loader(stream);
      // The file is replaced, also by a dump that fails.
      platform::WriteWholeFile(path, old_content);
      EXPECT_EQ(ErrorOf([&] { c.offset ? loader.Dump(path, *c.offset, c.size) : loader.Dump(path, c.size); }), c.error);
      EXPECT_EQ(stream.Position(), c.dump_end);
      // None of the old 100 bytes survive: the file holds exactly the copied bytes, empty when
      // nothing was copied.
      EXPECT_EQ(platform::ReadWholeFile(path), expected);
      if (!c.offset) return;

      stream.SetPosition(c.start);
      platform::WriteWholeFile(path, old_content);
      EXPECT_EQ(ErrorOf([&] { loader.Log(path, *c.offset, c.size); }), c.error);
      EXPECT_EQ(stream.Position(), c.error.empty() ? c.start : c.dump_end);
      EXPECT_EQ(TFileLoader::SavedPosition(), c.start);
      EXPECT_EQ(platform::ReadWholeFile(path), expected);
    });
  }
}

TEST(StreamHelperDump, FilesThatDoNotExistYetOrCannotBeCreated) {
  MemoryStream stream = StreamOf(Source(), 3);
  TFileLoader loader(stream);
  testing::TempDir folder;

  const std::string fresh = folder / "fresh.bin";
  // A size-0 dump still creates the file, empty.
  loader.Dump(fresh, 0);
  EXPECT_TRUE(platform::FileExists(fresh));
  EXPECT_EQ(platform::ReadWholeFile(fresh), ByteVector{});

  const std::string missing = folder / "no-such-folder/x.bin";
  const std::string error = ErrorOf([&] { loader.Dump(missing, 0, 4); });
  // The message must start with this text and name the file; the rest is not checked.
  EXPECT_EQ(error.rfind("Cannot create file \"", 0), 0u) << error;
  EXPECT_NE(error.find("x.bin"), std::string::npos) << error;
  // Position 4, which is offset 0 plus size 4, shows the source bytes were read before the file
  // creation failed.
  EXPECT_EQ(stream.Position(), 4);
}

TEST(StreamHelperDump, IntoAStreamThatTakesNoWrites) {
  MemoryStream stream = StreamOf(Source(), 0);
  const ByteVector bytes(8, 0);
  ByteView read_only(bytes);
  // A target that takes no writes fails both Dump and Log with the write error, and its position
  // stays 0.
  EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).Dump(read_only, 4); }), kWriteError);
  EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).Log(read_only, 0, 4); }), kWriteError);
  EXPECT_EQ(read_only.Position(), 0);
}

}  // namespace
}  // namespace zarc
