// TFileLoader numbers: Booleans, 8- to 64-bit integers, floats, 7-bit encoded integers, byte arrays.
#include <gtest/gtest.h>

#include "stream_test_support.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "error.h"
#include "stream.h"
#include "stream_helper.h"

namespace zarc {
namespace {

// Takes the row by value and returns its bytes in reverse order, giving the big-endian layout of a
// row that is stored little-endian.
ByteVector Reversed(ByteVector bytes) { return ByteVector(bytes.rbegin(), bytes.rend()); }

// Floats compare by their bits, so that -0.0 and 0.0 differ.
template <typename T>
auto Repr(T value) {
  // Each branch returns a different type; if constexpr lets auto deduce one type per
  // instantiation, so a float and a double both compare by their full bit pattern.
  if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<std::uint32_t>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(value);
  } else {
    // Every integer type and bool widens to one signed 64-bit value. A uint64 above the int64
    // maximum turns negative (max becomes -1), but distinct values stay distinct, so the
    // comparisons still hold.
    return static_cast<std::int64_t>(value);
  }
}

// Decides which half of CheckFamily a row runs. kReadOnly is for byte patterns a write never
// produces, such as 0x02 for a Boolean. kWriteOnly is for values whose write drops bits, so they
// cannot come back unchanged.
enum class Use { kBoth, kReadOnly, kWriteOnly };

template <typename T>
struct Case {
  const char* name;
  ByteVector bytes;  // as stored under little-endian
  T value;
  // Rows run through both read and write unless they say otherwise.
  Use use = Use::kBoth;
};

// One member family: its Read, Write, Get and Set members and which of them follow the byte order.
template <typename T>
struct Family {
  const char* name;
  // Member-function pointers, called through .* on a temporary TFileLoader wrapped around each
  // test stream.
  T (TFileLoader::*read)(T&);
  std::int64_t (TFileLoader::*write)(T);
  T (TFileLoader::*get)(std::int64_t, T&);
  void (TFileLoader::*set)(T, std::int64_t);
  // When false, the bytes are used as stored under either byte order, as for single bytes, floats
  // and 7-bit encoded integers.
  bool read_follows;
  bool write_follows;
  T untouched;      // Buffer before a read that fails
  T after_failure;  // and after it
  // CheckFamily's failure checks use front(), so the list must not be empty and its first row must
  // be at least one byte wide.
  std::vector<Case<T>> cases;
};

// Each row under both byte orders: the bytes are reversed under big-endian where the family
// follows the setting. Reads and writes sit between other bytes, to catch a wrong width.
template <typename T>
void CheckFamily(const Family<T>& family) {
  // Every row and every failure check runs once per byte order, with the guard object holding that
  // order for the pass.
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    const bool big = order == TByteOrder::boBigEndian;
    for (const Case<T>& c : family.cases) {
      SCOPED_TRACE(std::string(family.name) + ", " + c.name + ", " + OrderName(order));
      // The width always comes from the little-endian row, which has the same length once
      // reversed.
      const auto width = static_cast<std::int64_t>(c.bytes.size());
      if (c.use != Use::kWriteOnly) {
        // Example: the Int16 row {0x34, 0x12} under big-endian is stored as {0x12, 0x34}; a
        // BoolByte row is never reversed.
        const ByteVector stored = big && family.read_follows ? Reversed(c.bytes) : c.bytes;
        // The value sits between kBefore and kAfter with the stream at position 1, so a read of
        // the wrong width pulls in a neighbour byte or stops early.
        MemoryStream stream = StreamOf(Concat({{kBefore}, stored, {kAfter}}), 1);
        T buffer = family.untouched;
        // The value is checked twice, as the return value and as the Buffer out parameter.
        EXPECT_EQ(Repr((TFileLoader(stream).*family.read)(buffer)), Repr(c.value));
        EXPECT_EQ(Repr(buffer), Repr(c.value));
        // Position 1 + width shows the read consumed exactly the value's bytes.
        EXPECT_EQ(stream.Position(), 1 + width);

        // Moving to the end first proves Get reads at its offset, 1, rather than at the current
        // position, and puts the position back afterwards.
        stream.SetPosition(stream.Size());
        T got = family.untouched;
        EXPECT_EQ(Repr((TFileLoader(stream).*family.get)(1, got)), Repr(c.value));
        EXPECT_EQ(Repr(got), Repr(c.value));
        EXPECT_EQ(stream.Position(), stream.Size());
      }
      if (c.use != Use::kReadOnly) {
        const ByteVector stored = big && family.write_follows ? Reversed(c.bytes) : c.bytes;
        // Write appends after kBefore, and its result is the stream position afterwards, here 1 +
        // width.
        MemoryStream stream = StreamOf({kBefore}, 1);
        EXPECT_EQ((TFileLoader(stream).*family.write)(c.value), 1 + width);
        EXPECT_EQ(stream.Bytes(), Concat({{kBefore}, stored}));

        // A zeroed gap of the value's width between kBefore and kAfter, with the position at the
        // end, shows Set writes exactly at offset 1 and touches neither neighbour.
        MemoryStream target = StreamOf(Concat({{kBefore}, ByteVector(c.bytes.size(), 0), {kAfter}}));
        target.SetPosition(target.Size());
        (TFileLoader(target).*family.set)(c.value, 1);
        EXPECT_EQ(target.Bytes(), Concat({{kBefore}, stored, {kAfter}}));
        // 2 + width is the stream's size, so Set left the position where it found it.
        EXPECT_EQ(target.Position(), 2 + width);
      }
    }

    // A trace of its own marks failures that do not belong to any row.
    SCOPED_TRACE(std::string(family.name) + ", failures, " + OrderName(order));
    // One byte short at the end of the stream.
    const ByteVector& whole = family.cases.front().bytes;
    // The stream holds kBefore and all but the last byte of the first row. For Int32 that leaves 3
    // of 4 bytes, so the read from position 1 runs out.
    MemoryStream stream = StreamOf(Concat({{kBefore}, ByteVector(whole.begin(), whole.end() - 1)}), 1);
    T buffer = family.untouched;
    // A short read consumes what there was and moves to the end. Most families keep Buffer at
    // untouched, but the 24-bit and 7-bit families leave 0, as after_failure records.
    EXPECT_EQ(ErrorOf([&] { (TFileLoader(stream).*family.read)(buffer); }), "Stream read error");
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(Repr(buffer), Repr(family.after_failure));

    // A failing Get leaves the position where the read left it; the slot keeps the old one.
    stream.SetPosition(40);
    // Get saves the position it found, 40 (beyond the end), in TFileLoader::SavedPosition(). On
    // failure it does not restore it, so the stream stays at the end where the read stopped.
    EXPECT_EQ(ErrorOf([&] { (TFileLoader(stream).*family.get)(1, buffer); }), "Stream read error");
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(TFileLoader::SavedPosition(), 40);

    // A ByteView takes no writes, so both Write and Set must raise the write error.
    ByteView read_only(whole);
    EXPECT_EQ(ErrorOf([&] { (TFileLoader(read_only).*family.write)(family.cases.front().value); }), "Stream write error");
    read_only.SetPosition(3);
    EXPECT_EQ(ErrorOf([&] { (TFileLoader(read_only).*family.set)(family.cases.front().value, 0); }), "Stream write error");
    // A failing Set leaves the position at its offset, 0, while SavedPosition() still reports the
    // 3 it found.
    EXPECT_EQ(read_only.Position(), 0);
    EXPECT_EQ(TFileLoader::SavedPosition(), 3);
  }
}

TEST(StreamHelperNumbers, Booleans) {
  // BoolByte reads any nonzero byte as true but writes only 0x01 or 0x00, so the other patterns
  // are read-only rows.
  CheckFamily<bool>({
      .name = "BoolByte",
      .read = &TFileLoader::ReadBoolByte,
      .write = &TFileLoader::WriteBoolByte,
      .get = &TFileLoader::GetBoolByte,
      .set = &TFileLoader::SetBoolByte,
      .read_follows = false,
      .write_follows = false,
      .untouched = true,
      .after_failure = true,
      .cases = {
          {"true", {0x01}, true},
          {"false", {0x00}, false},
          {"any other byte is true", {0x02}, true, Use::kReadOnly},
          {"high bit alone is true", {0x80}, true, Use::kReadOnly},
      },
  });
  // BoolInt is four bytes that follow the byte order, yet only the least significant byte decides.
  // Under big-endian that byte is the last one stored, because the row is reversed.
  CheckFamily<bool>({
      .name = "BoolInt",
      .read = &TFileLoader::ReadBoolInt,
      .write = &TFileLoader::WriteBoolInt,
      .get = &TFileLoader::GetBoolInt,
      .set = &TFileLoader::SetBoolInt,
      .read_follows = true,
      .write_follows = true,
      .untouched = true,
      .after_failure = true,
      .cases = {
          {"true", {0x01, 0x00, 0x00, 0x00}, true},
          {"false", {0x00, 0x00, 0x00, 0x00}, false},
          // Only the least significant byte of the value counts.
          {"second byte alone", {0x00, 0x01, 0x00, 0x00}, false, Use::kReadOnly},
          {"most significant byte alone", {0x00, 0x00, 0x00, 0x01}, false, Use::kReadOnly},
          {"low byte with high bits", {0x02, 0xFF, 0xFF, 0xFF}, true, Use::kReadOnly},
      },
  });
}

// 0x5A as untouched differs from every row's value, so a Buffer written by mistake shows up.
TEST(StreamHelperNumbers, EightBit) {
  CheckFamily<std::uint8_t>({
      .name = "Byte",
      .read = &TFileLoader::ReadByte,
      .write = &TFileLoader::WriteByte,
      .get = &TFileLoader::GetByte,
      .set = &TFileLoader::SetByte,
      .read_follows = false,
      .write_follows = false,
      .untouched = 0x5A,
      .after_failure = 0x5A,
      .cases = {
          {"zero", {0x00}, 0},
          {"127", {0x7F}, 127},
          {"128", {0x80}, 128},
          {"255", {0xFF}, 255},
      },
  });
  // The same bytes as Byte, read with a sign: 0x80 is -128 and 0xFF is -1.
  CheckFamily<std::int8_t>({
      .name = "Int8",
      .read = &TFileLoader::ReadInt8,
      .write = &TFileLoader::WriteInt8,
      .get = &TFileLoader::GetInt8,
      .set = &TFileLoader::SetInt8,
      .read_follows = false,
      .write_follows = false,
      .untouched = 0x5A,
      .after_failure = 0x5A,
      .cases = {
          {"127", {0x7F}, 127},
          {"lowest", {0x80}, -128},
          {"minus one", {0xFF}, -1},
          {"zero", {0x00}, 0},
      },
  });
}

// Two-byte values follow the byte order for reads and writes alike; 0x1234 has two distinct bytes,
// so a swapped order cannot pass.
TEST(StreamHelperNumbers, SixteenBit) {
  CheckFamily<std::int16_t>({
      .name = "Int16",
      .read = &TFileLoader::ReadInt16,
      .write = &TFileLoader::WriteInt16,
      .get = &TFileLoader::GetInt16,
      .set = &TFileLoader::SetInt16,
      .read_follows = true,
      .write_follows = true,
      .untouched = 0x5A5A,
      .after_failure = 0x5A5A,
      .cases = {
          {"seven", {0x07, 0x00}, 7},
          {"minus one", {0xFF, 0xFF}, -1},
          {"lowest", {0x00, 0x80}, -32768},
          {"highest", {0xFF, 0x7F}, 32767},
          {"two distinct bytes", {0x34, 0x12}, 0x1234},
      },
  });
  CheckFamily<std::uint16_t>({
      .name = "UInt16",
      .read = &TFileLoader::ReadUInt16,
      .write = &TFileLoader::WriteUInt16,
      .get = &TFileLoader::GetUInt16,
      .set = &TFileLoader::SetUInt16,
      .read_follows = true,
      .write_follows = true,
      .untouched = 0x5A5A,
      .after_failure = 0x5A5A,
      .cases = {
          {"42", {0x2A, 0x00}, 42},
          {"highest", {0xFF, 0xFF}, 65535},
          {"high bit", {0x00, 0x80}, 32768},
          {"two distinct bytes", {0x34, 0x12}, 0x1234},
      },
  });
}

// Example: writing 0x7F123456 stores its low three bytes 56 34 12, and -1 stores FF FF FF. Those
// bytes read back as 0x123456 and 0xFFFFFF, which is why these rows are write-only.
TEST(StreamHelperNumbers, TwentyFourBit) {
  // Reads follow the byte order, writes never do; a read is never negative and a Buffer that
  // a read fails on is 0.
  CheckFamily<std::int32_t>({
      .name = "Int24",
      .read = &TFileLoader::ReadInt24,
      .write = &TFileLoader::WriteInt24,
      .get = &TFileLoader::GetInt24,
      .set = &TFileLoader::SetInt24,
      .read_follows = true,
      .write_follows = false,
      .untouched = 0x5A5A5A,
      .after_failure = 0,
      .cases = {
          {"all ones is 2^24 - 1", {0xFF, 0xFF, 0xFF}, (1 << 24) - 1},
          {"42", {0x2A, 0x00, 0x00}, 42},
          {"three distinct bytes", {0x56, 0x34, 0x12}, 0x123456},
          {"top bit has no sign", {0x00, 0x00, 0x80}, 0x800000},
          {"minus one keeps its low three bytes", {0xFF, 0xFF, 0xFF}, -1, Use::kWriteOnly},
          {"top byte dropped", {0x56, 0x34, 0x12}, 0x7F123456, Use::kWriteOnly},
      },
  });
  // As with Int24, a read fills only the low three bytes and a write drops the top one: 0xAB123456
  // is written as 56 34 12.
  CheckFamily<std::uint32_t>({
      .name = "UInt24",
      .read = &TFileLoader::ReadUInt24,
      .write = &TFileLoader::WriteUInt24,
      .get = &TFileLoader::GetUInt24,
      .set = &TFileLoader::SetUInt24,
      .read_follows = true,
      .write_follows = false,
      .untouched = 0x5A5A5A,
      .after_failure = 0,
      .cases = {
          {"all ones", {0xFF, 0xFF, 0xFF}, 0xFFFFFF},
          {"42", {0x2A, 0x00, 0x00}, 42},
          {"three distinct bytes", {0x56, 0x34, 0x12}, 0x123456},
          {"top byte dropped", {0x56, 0x34, 0x12}, 0xAB123456, Use::kWriteOnly},
      },
  });
}

// Both 32-bit families follow the byte order on read and write, and keep Buffer untouched on a
// short read.
TEST(StreamHelperNumbers, ThirtyTwoBit) {
  CheckFamily<std::int32_t>({
      .name = "Int32",
      .read = &TFileLoader::ReadInt32,
      .write = &TFileLoader::WriteInt32,
      .get = &TFileLoader::GetInt32,
      .set = &TFileLoader::SetInt32,
      .read_follows = true,
      .write_follows = true,
      .untouched = 0x5A5A5A5A,
      .after_failure = 0x5A5A5A5A,
      .cases = {
          {"ARC magic", {0x41, 0x52, 0x43, 0x00}, 4411969},
          {"minus one", {0xFF, 0xFF, 0xFF, 0xFF}, -1},
          {"lowest", {0x00, 0x00, 0x00, 0x80}, std::numeric_limits<std::int32_t>::min()},
          {"four distinct bytes", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      },
  });
  CheckFamily<std::uint32_t>({
      .name = "UInt32",
      .read = &TFileLoader::ReadUInt32,
      .write = &TFileLoader::WriteUInt32,
      .get = &TFileLoader::GetUInt32,
      .set = &TFileLoader::SetUInt32,
      .read_follows = true,
      .write_follows = true,
      .untouched = 0x5A5A5A5A,
      .after_failure = 0x5A5A5A5A,
      .cases = {
          {"four distinct bytes", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
          {"highest", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
          {"high bit", {0x00, 0x00, 0x00, 0x80}, 0x80000000},
      },
  });
}

// With write_follows false, the write rows expect little-endian bytes even under big-endian, while
// the read rows are reversed.
TEST(StreamHelperNumbers, SixtyFourBit) {
  // Reads follow the byte order, writes never do.
  CheckFamily<std::int64_t>({
      .name = "Int64",
      .read = &TFileLoader::ReadInt64,
      .write = &TFileLoader::WriteInt64,
      .get = &TFileLoader::GetInt64,
      .set = &TFileLoader::SetInt64,
      .read_follows = true,
      .write_follows = false,
      .untouched = 0x5A5A5A5A5A5A5A5A,
      .after_failure = 0x5A5A5A5A5A5A5A5A,
      .cases = {
          {"42", {0x2A, 0, 0, 0, 0, 0, 0, 0}, 42},
          {"minus one", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
          {"lowest", {0, 0, 0, 0, 0, 0, 0, 0x80}, std::numeric_limits<std::int64_t>::min()},
          {"eight distinct bytes", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708},
      },
  });
  CheckFamily<std::uint64_t>({
      .name = "UInt64",
      .read = &TFileLoader::ReadUInt64,
      .write = &TFileLoader::WriteUInt64,
      .get = &TFileLoader::GetUInt64,
      .set = &TFileLoader::SetUInt64,
      .read_follows = true,
      .write_follows = false,
      .untouched = 0x5A5A5A5A5A5A5A5A,
      .after_failure = 0x5A5A5A5A5A5A5A5A,
      .cases = {
          {"eight distinct bytes", {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060708},
          {"highest", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<std::uint64_t>::max()},
          {"42", {0x2A, 0, 0, 0, 0, 0, 0, 0}, 42},
      },
  });
}

// Floating-point bytes are never reversed. Repr compares bits, so the negative-zero row fails if
// the sign bit is lost, and the subnormal row fails if the value is flushed to zero.
TEST(StreamHelperNumbers, FloatingPoint) {
  CheckFamily<float>({
      .name = "Float",
      .read = &TFileLoader::ReadFloat,
      .write = &TFileLoader::WriteFloat,
      .get = &TFileLoader::GetFloat,
      .set = &TFileLoader::SetFloat,
      .read_follows = false,
      .write_follows = false,
      .untouched = 2.5f,
      .after_failure = 2.5f,
      .cases = {
          {"one", {0x00, 0x00, 0x80, 0x3F}, 1.0f},
          {"pi", {0xDB, 0x0F, 0x49, 0x40}, 3.14159274101257324f},
          {"negative zero", {0x00, 0x00, 0x00, 0x80}, -0.0f},
          {"infinity", {0x00, 0x00, 0x80, 0x7F}, std::numeric_limits<float>::infinity()},
          {"smallest subnormal", {0x01, 0x00, 0x00, 0x00}, std::numeric_limits<float>::denorm_min()},
      },
  });
  CheckFamily<double>({
      .name = "Double",
      .read = &TFileLoader::ReadDouble,
      .write = &TFileLoader::WriteDouble,
      .get = &TFileLoader::GetDouble,
      .set = &TFileLoader::SetDouble,
      .read_follows = false,
      .write_follows = false,
      .untouched = 2.5,
      .after_failure = 2.5,
      .cases = {
          {"one", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0},
          {"pi", {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}, 3.141592653589793},
          {"negative zero", {0, 0, 0, 0, 0, 0, 0, 0x80}, -0.0},
          {"minus two", {0, 0, 0, 0, 0, 0, 0, 0xC0}, -2.0},
      },
  });
}

// Each byte carries seven bits, lowest group first, with the high bit marking that another
// follows. Example: 300 is 0xAC, 0x02; 0xAC & 0x7F = 44, plus 2 << 7 = 256, gives 300. A negative
// value takes five bytes because all 32 bits are written; the fifth group holds the top four.
TEST(StreamHelperNumbers, SevenBitEncoded) {
  CheckFamily<std::int32_t>({
      .name = "7BitEncodedInt",
      .read = &TFileLoader::Read7BitEncodedInt,
      .write = &TFileLoader::Write7BitEncodedInt,
      .get = &TFileLoader::Get7BitEncodedInt,
      .set = &TFileLoader::Set7BitEncodedInt,
      .read_follows = false,
      .write_follows = false,
      .untouched = 99,
      .after_failure = 0,
      .cases = {
          {"127", {0x7F}, 127},
          {"zero", {0x00}, 0},
          {"128", {0x80, 0x01}, 128},
          {"300", {0xAC, 0x02}, 300},
          {"highest", {0xFF, 0xFF, 0xFF, 0xFF, 0x07}, std::numeric_limits<std::int32_t>::max()},
          {"minus one takes five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -1},
          {"lowest", {0x80, 0x80, 0x80, 0x80, 0x08}, std::numeric_limits<std::int32_t>::min()},
          // The sixth group is shifted by 35 modulo 32 = 3.
          {"sixth group wraps", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 8, Use::kReadOnly},
          {"fifth group beyond 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, -1, Use::kReadOnly},
          {"redundant zero group", {0x80, 0x00}, 0, Use::kReadOnly},
      },
  });

  // No limit on the run: it fails only at the end of the stream, keeping what it gathered.
  struct Case {
    // Read7BitEncodedInt is called directly here, so each row names its own expected error, Buffer
    // and end position.
    const char* name;
    ByteVector bytes;
    std::string error;
    std::int32_t buffer;
    std::int64_t position;
  } cases[] = {
      {"ends inside the value", {0x81, 0x82}, "Stream read error", 1 | 2 << 7, 2},
      {"nothing left", {}, "Stream read error", 0, 0},
      {"forty groups", Concat({ByteVector(39, 0x80), {0x05}}), "", 5 << (39 * 7 % 32), 40},
  };
  // In "ends inside the value", 0x81 gives 1 and 0x82 gives 2 << 7, so Buffer keeps 257 when the
  // stream ends. In "forty groups", the 39 zero groups add nothing and the last is shifted by 39 *
  // 7 = 273, which is 17 modulo 32, giving 5 << 17 with no error.
  for (const Case& c : cases) {
    MemoryStream stream = StreamOf(c.bytes);
    // Starting at 99 shows both the partial value kept and the 0 left when no byte at all was
    // there.
    std::int32_t buffer = 99;
    EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).Read7BitEncodedInt(buffer); }), c.error) << c.name;
    EXPECT_EQ(buffer, c.buffer) << c.name;
    EXPECT_EQ(stream.Position(), c.position) << c.name;
  }
}

// ReadBytes and GetBytes share one table. A short read keeps the bytes it got, a read past the end
// or from a negative position leaves Buffer empty, and a negative size raises a range error with
// Buffer and position unchanged.
TEST(StreamHelperNumbers, ReadAndGetBytes) {
  const ByteVector source = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  struct Case {
    const char* name;
    std::int64_t start;
    std::int32_t size;
    ByteVector expected;  // Buffer afterwards
    std::int64_t end_position;
    std::string error;
  } cases[] = {
      {"first two", 0, 2, {0x10, 0x20}, 2, ""},
      {"size 0", 3, 0, {}, 3, ""},
      {"all", 0, 6, source, 6, ""},
      {"last one", 5, 1, {0x60}, 6, ""},
      {"short at the end", 4, 3, {0x50, 0x60}, 6, "Stream read error"},
      {"past the end", 9, 1, {}, 9, "Stream read error"},
      {"negative position", -1, 2, {}, -1, "Stream read error"},
      {"size far beyond the data", 0, std::numeric_limits<std::int32_t>::max(), source, 6, "Stream read error"},
      {"negative size", 2, -1, {0xEE}, 2, "Range check error"},
  };
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      // StreamOf places the position at start, even before the data (-1) or past it (9).
      MemoryStream stream = StreamOf(source, c.start);
      ByteVector buffer = {0xEE};
      EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).ReadBytes(buffer, c.size); }), c.error);
      EXPECT_EQ(buffer, c.expected);
      EXPECT_EQ(stream.Position(), c.end_position);

      // GetBytes restores 40 only on success. On failure the position stays where ReadBytes would
      // have left it, and SavedPosition() reports 40 in both cases.
      stream.SetPosition(40);
      ByteVector got = {0xEE};
      EXPECT_EQ(ErrorOf([&] { TFileLoader(stream).GetBytes(c.start, got, c.size); }), c.error);
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(stream.Position(), c.error.empty() ? 40 : c.end_position);
      EXPECT_EQ(TFileLoader::SavedPosition(), 40);
    }
  }
}

// Without a size, WriteBytes and SetBytes take the whole array. A size beyond it is clamped to 6
// bytes and a negative size writes nothing. Both return the position after the bytes.
TEST(StreamHelperNumbers, WriteAndSetBytes) {
  const ByteVector array = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::optional<std::int32_t> size;
    ByteVector expected;
  } cases[] = {
      {"whole array", std::nullopt, array},
      {"first two", 2, {1, 2}},
      {"size 0", 0, {}},
      {"size beyond the array", 10, array},
      {"negative size", -3, {}},
  };
  for (const TByteOrder order : kBothOrders) {
    ByteOrderGuard guard(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + OrderName(order));
      const auto written = static_cast<std::int64_t>(c.expected.size());
      MemoryStream stream = StreamOf({kBefore}, 1);
      TFileLoader writer(stream);
      // The result is 1 + written, the position just past the bytes written after kBefore.
      EXPECT_EQ(c.size ? writer.WriteBytes(array, *c.size) : writer.WriteBytes(array), 1 + written);
      EXPECT_EQ(stream.Bytes(), Concat({{kBefore}, c.expected}));

      // Unlike the numeric Set members, SetBytes returns a value; the position still goes back to
      // the end where it was.
      MemoryStream target = StreamOf(Concat({{kBefore}, ByteVector(c.expected.size(), 0), {kAfter}}));
      target.SetPosition(target.Size());
      TFileLoader setter(target);
      EXPECT_EQ(c.size ? setter.SetBytes(array, *c.size, 1) : setter.SetBytes(array, 1), 1 + written);
      EXPECT_EQ(target.Bytes(), Concat({{kBefore}, c.expected, {kAfter}}));
      EXPECT_EQ(target.Position(), target.Size());
    }
  }

  // Writing into a ByteView fails whichever byte order is set, so this check runs once, outside
  // the loop.
  ByteView read_only(array);
  EXPECT_EQ(ErrorOf([&] { TFileLoader(read_only).WriteBytes(array); }), "Stream write error");
}

}  // namespace
}  // namespace zarc
