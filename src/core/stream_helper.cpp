// TFileLoader members.
#include "stream_helper.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>

#include "error.h"
#include "platform.h"
#include "text_convert.h"

namespace zarc {

namespace {

// Shared by every TFileLoader on every thread, so ByteOrder changes how all loaders treat ordered
// fields at once. Loads are relaxed: a reader sees some setting, with no ordering against other
// memory. It starts as little endian.
std::atomic<TByteOrder> g_byte_order{TByteOrder::boLittleEndian};
// One slot per thread: a single thread sees the process-wide slot it expects, and
// entries worked on by other threads cannot overwrite it.
thread_local std::int64_t g_saved_position = 0;

// Bounds the memory of a copy between streams whatever Size asks for.
constexpr std::int64_t kCopyChunk = 1 << 20;

// Named so that each member says which byte order its field follows.
constexpr bool kOrdered = true;
// Fields marked kLeastFirst are stored least significant byte first whatever ByteOrder was set to;
// kOrdered fields follow the setting.
constexpr bool kLeastFirst = false;

// Example: after ByteOrder(boBigEndian), FieldOrder(kOrdered) gives big endian and
// FieldOrder(kLeastFirst) still gives little endian.
TByteOrder FieldOrder(bool follows_byte_order) {
  return follows_byte_order ? g_byte_order.load(std::memory_order_relaxed) : TByteOrder::boLittleEndian;
}

[[noreturn]] void ThrowReadError() { throw Error(ErrorKind::kStreamRead); }

// Exact read of count bytes. The result is sized by what the stream holds, so that a count
// from a damaged file cannot ask for more memory than that; a short read fails after
// consuming what was there.
std::vector<std::uint8_t> ReadExactly(Stream& stream, std::int64_t count) {
  // Example: count 10 with 4 bytes left allocates 4, reads them, and then throws the read error,
  // so the stream is left at its end.
  const std::int64_t have = Available(stream.Position(), stream.Size(), count);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(have));
  stream.ReadBuffer(bytes.data(), have);
  // A negative count is compared with zero, so it succeeds only when nothing was read.
  if (have != std::max<std::int64_t>(count, 0)) ThrowReadError();
  return bytes;
}

// The bytes before a zero byte (consumed) or the end of the stream; nothing at or past the end.
// The result may point into the stream's memory or into scratch.
std::span<const std::uint8_t> ZeroTerminated(Stream& stream, std::vector<std::uint8_t>& scratch) {
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size();
  // At or past the end nothing is consumed and scratch is not touched.
  if (start >= size) return {};
  const auto whole = stream.Contiguous();
  // Only a stream that exposes its whole content as one block, at a non-negative position, takes
  // the memchr path; any other goes through the byte loop below.
  if (!whole.empty() && start >= 0) {
    // In memory: find the terminator without copying byte by byte.
    const auto* from = whole.data() + start;
    const auto left = static_cast<std::size_t>(size - start);
    const void* zero = std::memchr(from, 0, left);
    // Without a terminator, the rest of the stream is the string. Example: position 10, size 16,
    // bytes 41 42 00: memchr finds the zero at 12, length is 2, and Seek is given 3.
    const std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - from : left;
    // Seek is given the count of bytes consumed: the string, plus the terminator only when one was
    // found.
    stream.Seek(static_cast<std::int64_t>(zero ? length + 1 : length));
    // The span views the stream's own memory and holds only while that memory stays unchanged; the
    // readers in this file decode it at once.
    return {from, length};
  }
  // Bytes are appended to scratch, which is not cleared here; every caller in this file passes a
  // fresh vector.
  std::uint8_t b = 0;
  while (stream.Position() < stream.Size()) {
    stream.ReadBuffer(&b, 1);
    if (b == 0) break;
    scratch.push_back(b);
  }
  // The span views scratch, so scratch must outlive it.
  return scratch;
}

// Code unit pairs up to a 00 00 pair (consumed) or until fewer than two bytes are left.
std::span<const std::uint8_t> ZeroTerminatedUnits(Stream& stream, std::vector<std::uint8_t>& scratch) {
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size();
  const auto whole = stream.Contiguous();
  if (!whole.empty() && start >= 0) {
    // min keeps the pointer inside the block when the position lies past the end; left is then 0
    // and the result is empty.
    const auto* from = whole.data() + std::min(start, size);
    const std::int64_t left = std::max<std::int64_t>(size - start, 0);
    // Only pairs at even distances from the start are tested, so zeros straddling two units do not
    // end the string. Example: 41 00 00 42 00 00 gives length 4, not 1.
    std::int64_t length = 0;
    while (length + 1 < left && (from[length] != 0 || from[length + 1] != 0)) length += 2;
    // Steps past the 00 00 pair when one ended the string; otherwise it stops after the last whole
    // pair, so an odd final byte stays unread. Example: 5 bytes with no terminator give 4 bytes
    // and Seek(4).
    stream.Seek(length + 1 < left ? length + 2 : length);
    return {from, static_cast<std::size_t>(length)};
  }
  std::uint8_t b[2];
  // Pairs are read while at least two bytes remain, so an odd last byte stays unread here as well.
  while (stream.Position() + 1 < stream.Size()) {
    stream.ReadBuffer(&b[0], 1);
    stream.ReadBuffer(&b[1], 1);
    if (b[0] == 0 && b[1] == 0) break;
    scratch.insert(scratch.end(), b, b + 2);
  }
  return scratch;
}

// Each code unit is written low byte first, so the result is UTF-16LE whatever ByteOrder says.
// Example: "A" gives 41 00.
std::string Utf16Bytes(const std::string& text) {
  const std::u16string units = EncodeUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The first count bytes of an encoding, never more than it holds.
std::int64_t WritePrefix(Stream& stream, const std::string& bytes, std::int64_t count) {
  // Shorter encodings are not padded, and a negative count writes nothing. Example: "abc" with
  // count 5 writes 3 bytes; with count 2 it writes 61 62.
  stream.WriteBuffer(bytes.data(), std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(bytes.size())));
  return stream.Position();
}

std::int64_t WriteWithTerminator(Stream& stream, const std::string& bytes, bool terminator, std::int64_t zeros) {
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (terminator) {
    const std::uint8_t zero[2] = {0, 0};
    // zeros is 1 for the 8-bit encodings and 2 for UTF-16; the array holds only two zero bytes.
    stream.WriteBuffer(zero, zeros);
  }
  return stream.Position();
}

// Copies size bytes from source's position into target, in chunks so that a size larger than
// the source never sizes memory; bytes read before a short read still reach target.
void CopyRange(Stream& source, Stream& target, std::int64_t size) {
  // chunk is sized once, by what the source can give, capped at kCopyChunk; a source with nothing
  // left gives an empty chunk, so the first round reads nothing and throws.
  std::vector<std::uint8_t> chunk(
      static_cast<std::size_t>(std::min(Available(source.Position(), source.Size(), size), kCopyChunk)));
  while (size > 0) {
    const std::int64_t want = std::min(size, kCopyChunk);
    const std::int64_t room = std::min(want, static_cast<std::int64_t>(chunk.size()));
    // room never exceeds the chunk, so a short source writes what it had before got differs from
    // want and the read error is thrown. Example: size 3 MiB with 2.5 MiB in the source copies two
    // full chunks, then writes 0.5 MiB and throws.
    const std::int64_t got = room > 0 ? source.Read(chunk.data(), room) : 0;
    target.WriteBuffer(chunk.data(), got);
    if (got != want) ThrowReadError();
    size -= got;
  }
}

}  // namespace

// Example: 0x1234 becomes 0x3412.
std::uint16_t Swap16(std::uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }

// Example: 0x11223344 becomes 0x44332211.
std::uint32_t Swap32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

void TFileLoader::ByteOrder(TByteOrder byte_order) {
  // Any value other than little endian is stored as big endian. The setting is process-wide, so it
  // also changes loaders working on other threads.
  g_byte_order = byte_order == TByteOrder::boLittleEndian ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian;
}


// Reads the calling thread's slot, set by that thread's last SavePosition, whichever loader made
// the call.
std::int64_t TFileLoader::SavedPosition() { return g_saved_position; }

void TFileLoader::SavePosition(std::int64_t Offset) {
  // There is one slot per thread, not a stack: a second SavePosition before RestorePosition
  // replaces the first, and the first position is lost.
  g_saved_position = Self.Position();
  Self.SetPosition(Offset);
}

// Goes to the thread's slot even if another loader on this thread saved it, or 0 if nothing was
// saved.
void TFileLoader::RestorePosition() { Self.SetPosition(g_saved_position); }

template <typename Action>
auto TFileLoader::AtOffset(std::int64_t Offset, Action action) {
  // If action throws, RestorePosition is skipped and the stream stays where action stopped.
  SavePosition(Offset);
  // if constexpr lets one helper serve both the void Set* writers and the value-returning Get*
  // readers.
  if constexpr (std::is_void_v<decltype(action())>) {
    action();
    RestorePosition();
  } else {
    auto result = action();
    RestorePosition();
    return result;
  }
}

template <std::integral T, std::size_t N>
T TFileLoader::ReadValue(bool follows_byte_order) {
  std::uint8_t bytes[N];
  // N bytes are read as they lie and handed to LoadInteger with the order that FieldOrder picks.
  Self.ReadBuffer(bytes, N);
  return LoadInteger<T, N>(bytes, FieldOrder(follows_byte_order));
}

template <std::integral T, std::size_t N>
std::int64_t TFileLoader::WriteValue(T value, bool follows_byte_order) {
  std::uint8_t bytes[N];
  StoreInteger<T, N>(bytes, value, FieldOrder(follows_byte_order));
  Self.WriteBuffer(bytes, N);
  // Every Write* returns this: the stream position just after the field.
  return Self.Position();
}

// Booleans --------------------------------------------------------------------

bool TFileLoader::ReadBoolByte(bool& Buffer) { return Buffer = ReadValue<std::uint8_t>(kLeastFirst) != 0; }

// true is written as 01 and false as 00; reading takes any nonzero byte as true.
std::int64_t TFileLoader::WriteBoolByte(bool Buffer) { return WriteValue(std::uint8_t{Buffer}, kLeastFirst); }

// The Get* readers read at Offset through AtOffset, then put the stream back; each returns the
// value it also stores in Buffer.
bool TFileLoader::GetBoolByte(std::int64_t Offset, bool& Buffer) {
  return AtOffset(Offset, [&] { return ReadBoolByte(Buffer); });
}

// Only the low 8 bits of the ordered 32-bit value decide. Example: a stored 256 reads as false, a
// stored 257 as true.
bool TFileLoader::ReadBoolInt(bool& Buffer) { return Buffer = (ReadValue<std::uint32_t>(kOrdered) & 0xFF) != 0; }

// Written as a 4-byte 0 or 1 in the ByteOrder setting.
std::int64_t TFileLoader::WriteBoolInt(bool Buffer) { return WriteValue(std::int32_t{Buffer}, kOrdered); }

bool TFileLoader::GetBoolInt(std::int64_t Offset, bool& Buffer) {
  return AtOffset(Offset, [&] { return ReadBoolInt(Buffer); });
}

// 8 bits ----------------------------------------------------------------------

std::uint8_t TFileLoader::ReadByte(std::uint8_t& Buffer) { return Buffer = ReadValue<std::uint8_t>(kLeastFirst); }

std::int64_t TFileLoader::WriteByte(std::uint8_t Buffer) { return WriteValue(Buffer, kLeastFirst); }

std::uint8_t TFileLoader::GetByte(std::int64_t Offset, std::uint8_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadByte(Buffer); });
}

std::int8_t TFileLoader::ReadInt8(std::int8_t& Buffer) { return Buffer = ReadValue<std::int8_t>(kLeastFirst); }

std::int64_t TFileLoader::WriteInt8(std::int8_t Buffer) { return WriteValue(Buffer, kLeastFirst); }

std::int8_t TFileLoader::GetInt8(std::int64_t Offset, std::int8_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadInt8(Buffer); });
}

// 16 bits ---------------------------------------------------------------------

std::int16_t TFileLoader::ReadInt16(std::int16_t& Buffer) { return Buffer = ReadValue<std::int16_t>(kOrdered); }

std::int64_t TFileLoader::WriteInt16(std::int16_t Buffer) { return WriteValue(Buffer, kOrdered); }

std::int16_t TFileLoader::GetInt16(std::int64_t Offset, std::int16_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadInt16(Buffer); });
}

std::uint16_t TFileLoader::ReadUInt16(std::uint16_t& Buffer) { return Buffer = ReadValue<std::uint16_t>(kOrdered); }

std::int64_t TFileLoader::WriteUInt16(std::uint16_t Buffer) { return WriteValue(Buffer, kOrdered); }

std::uint16_t TFileLoader::GetUInt16(std::int64_t Offset, std::uint16_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadUInt16(Buffer); });
}

// 24 bits ---------------------------------------------------------------------

std::int32_t TFileLoader::ReadInt24(std::int32_t& Buffer) {
  Buffer = 0;
  return Buffer = ReadValue<std::int32_t, 3>(kOrdered);
}

std::int64_t TFileLoader::WriteInt24(std::int32_t Buffer) { return WriteValue<std::int32_t, 3>(Buffer, kLeastFirst); }

std::int32_t TFileLoader::GetInt24(std::int64_t Offset, std::int32_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadInt24(Buffer); });
}

std::uint32_t TFileLoader::ReadUInt24(std::uint32_t& Buffer) {
  Buffer = 0;
  return Buffer = ReadValue<std::uint32_t, 3>(kOrdered);
}

std::int64_t TFileLoader::WriteUInt24(std::uint32_t Buffer) { return WriteValue<std::uint32_t, 3>(Buffer, kLeastFirst); }

std::uint32_t TFileLoader::GetUInt24(std::int64_t Offset, std::uint32_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadUInt24(Buffer); });
}

// 32 bits ---------------------------------------------------------------------

std::int32_t TFileLoader::ReadInt32(std::int32_t& Buffer) { return Buffer = ReadValue<std::int32_t>(kOrdered); }

std::int64_t TFileLoader::WriteInt32(std::int32_t Buffer) { return WriteValue(Buffer, kOrdered); }

std::int32_t TFileLoader::GetInt32(std::int64_t Offset, std::int32_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadInt32(Buffer); });
}

std::uint32_t TFileLoader::ReadUInt32(std::uint32_t& Buffer) { return Buffer = ReadValue<std::uint32_t>(kOrdered); }

std::int64_t TFileLoader::WriteUInt32(std::uint32_t Buffer) { return WriteValue(Buffer, kOrdered); }

std::uint32_t TFileLoader::GetUInt32(std::int64_t Offset, std::uint32_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadUInt32(Buffer); });
}

// 64 bits ---------------------------------------------------------------------

std::int64_t TFileLoader::ReadInt64(std::int64_t& Buffer) { return Buffer = ReadValue<std::int64_t>(kOrdered); }

std::int64_t TFileLoader::WriteInt64(std::int64_t Buffer) { return WriteValue(Buffer, kLeastFirst); }

std::int64_t TFileLoader::GetInt64(std::int64_t Offset, std::int64_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadInt64(Buffer); });
}

std::uint64_t TFileLoader::ReadUInt64(std::uint64_t& Buffer) { return Buffer = ReadValue<std::uint64_t>(kOrdered); }

std::int64_t TFileLoader::WriteUInt64(std::uint64_t Buffer) { return WriteValue(Buffer, kLeastFirst); }

std::uint64_t TFileLoader::GetUInt64(std::int64_t Offset, std::uint64_t& Buffer) {
  return AtOffset(Offset, [&] { return ReadUInt64(Buffer); });
}

// Floating point --------------------------------------------------------------

float TFileLoader::ReadFloat(float& Buffer) { return Buffer = std::bit_cast<float>(ReadValue<std::uint32_t>(kLeastFirst)); }

// Floats are stored little endian whatever ByteOrder says, and bit_cast keeps the bit pattern.
// Example: 1.0f is written 00 00 80 3F.
std::int64_t TFileLoader::WriteFloat(float Buffer) { return WriteValue(std::bit_cast<std::uint32_t>(Buffer), kLeastFirst); }

float TFileLoader::GetFloat(std::int64_t Offset, float& Buffer) {
  return AtOffset(Offset, [&] { return ReadFloat(Buffer); });
}

// Doubles, too, are read least significant byte first, regardless of ByteOrder.
double TFileLoader::ReadDouble(double& Buffer) { return Buffer = std::bit_cast<double>(ReadValue<std::uint64_t>(kLeastFirst)); }

std::int64_t TFileLoader::WriteDouble(double Buffer) { return WriteValue(std::bit_cast<std::uint64_t>(Buffer), kLeastFirst); }

double TFileLoader::GetDouble(std::int64_t Offset, double& Buffer) {
  return AtOffset(Offset, [&] { return ReadDouble(Buffer); });
}

// 7-bit encoded ---------------------------------------------------------------

std::int32_t TFileLoader::Read7BitEncodedInt(std::int32_t& Buffer) {
  Buffer = 0;
  // Wraps at 2^32, a multiple of 32, so the shift stays right modulo 32 however long the run.
  std::uint32_t shift = 0;
  std::uint8_t byte = 0;
  do {
    ReadByte(byte);
    // Each byte adds 7 bits, low groups first. Example: 96 01 gives 0x16 | 1 << 7 = 150.
    Buffer = static_cast<std::int32_t>(static_cast<std::uint32_t>(Buffer) | (byte & 0x7Fu) << (shift % 32));
    shift += 7;
  } while (byte & 0x80);
  return Buffer;
}

std::int64_t TFileLoader::Write7BitEncodedInt(std::int32_t Buffer) {
  // Negative values are written as their unsigned 32-bit pattern and take five bytes. Example: -1
  // becomes FF FF FF FF 0F, which Read7BitEncodedInt turns back into -1.
  auto v = static_cast<std::uint32_t>(Buffer);
  while (v >= 0x80) {
    WriteByte(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  // The last byte, with its high bit clear, also gives the returned position.
  return WriteByte(static_cast<std::uint8_t>(v));
}

std::int32_t TFileLoader::Get7BitEncodedInt(std::int64_t Offset, std::int32_t& Buffer) {
  return AtOffset(Offset, [&] { return Read7BitEncodedInt(Buffer); });
}

// Byte arrays -----------------------------------------------------------------

void TFileLoader::ReadBytes(std::vector<std::uint8_t>& Buffer, std::int32_t Size) {
  // A negative Size fails before anything is read or cleared.
  if (Size < 0) throw Error(ErrorKind::kRangeCheck);
  // Buffer is emptied and refilled with what is available, so when a short read throws it holds
  // the bytes that were there.
  Buffer.clear();
  const std::int64_t have = Available(Self.Position(), Self.Size(), Size);
  Buffer.resize(static_cast<std::size_t>(have));
  Self.ReadBuffer(Buffer.data(), have);
  if (have != Size) ThrowReadError();
}

std::int64_t TFileLoader::WriteBytes(std::span<const std::uint8_t> Buffer) {
  Self.WriteBuffer(Buffer.data(), static_cast<std::int64_t>(Buffer.size()));
  return Self.Position();
}

std::int64_t TFileLoader::WriteBytes(std::span<const std::uint8_t> Buffer, std::int32_t Size) {
  // Size picks a prefix of Buffer: a Size larger than Buffer writes all of it, and a negative one
  // writes nothing.
  Self.WriteBuffer(Buffer.data(), std::clamp<std::int64_t>(Size, 0, static_cast<std::int64_t>(Buffer.size())));
  return Self.Position();
}

void TFileLoader::GetBytes(std::int64_t Offset, std::vector<std::uint8_t>& Buffer, std::int32_t Size) {
  AtOffset(Offset, [&] { ReadBytes(Buffer, Size); });
}

// UTF-8 strings ---------------------------------------------------------------

std::string TFileLoader::ReadUTF8String(std::string& Buffer) {
  std::vector<std::uint8_t> scratch;
  // The string ends at a zero byte or at the stream's end; scratch is used only when the stream
  // has no contiguous block.
  return Buffer = DecodeUtf8Strict(ZeroTerminated(Self, scratch));
}

std::string TFileLoader::ReadUTF8String(std::string& Buffer, std::uint32_t Size) {
  // Size counts bytes and is read through ReadExactly, which throws on a short read after
  // consuming what was there.
  return Buffer = DecodeUtf8Strict(ReadExactly(Self, Size));
}

std::int64_t TFileLoader::WriteUTF8String(const std::string& Buffer, bool NullTerminator) {
  // With NullTerminator, one zero byte follows the text.
  return WriteWithTerminator(Self, EncodeUtf8(Buffer), NullTerminator, 1);
}

std::int64_t TFileLoader::WriteUTF8String(const std::string& Buffer, std::uint32_t Size) {
  // Size cuts the encoded bytes, not characters, so the cut can fall inside a multi-byte sequence;
  // no terminator is written.
  return WritePrefix(Self, EncodeUtf8(Buffer), Size);
}

std::string TFileLoader::GetUTF8String(std::int64_t Offset, std::string& Buffer) {
  return AtOffset(Offset, [&] { return ReadUTF8String(Buffer); });
}

std::string TFileLoader::GetUTF8String(std::int64_t Offset, std::string& Buffer, std::uint32_t Size) {
  return AtOffset(Offset, [&] { return ReadUTF8String(Buffer, Size); });
}

// ANSI strings ----------------------------------------------------------------

std::string TFileLoader::ReadAnsiString(std::string& Buffer) {
  std::vector<std::uint8_t> scratch;
  // Uses the same end rule as the UTF-8 reader, but decodes with the system's ANSI code page.
  return Buffer = platform::DecodeAnsi(ZeroTerminated(Self, scratch));
}

std::string TFileLoader::ReadAnsiString(std::string& Buffer, std::uint32_t Size) {
  return Buffer = platform::DecodeAnsi(ReadExactly(Self, Size));
}

std::int64_t TFileLoader::WriteAnsiString(const std::string& Buffer, bool NullTerminator) {
  return WriteWithTerminator(Self, platform::EncodeAnsi(Buffer), NullTerminator, 1);
}

std::int64_t TFileLoader::WriteAnsiString(const std::string& Buffer, std::uint32_t Size) {
  // Size counts bytes after ANSI encoding, so a character that encodes to several bytes can be
  // cut.
  return WritePrefix(Self, platform::EncodeAnsi(Buffer), Size);
}

std::string TFileLoader::GetAnsiString(std::int64_t Offset, std::string& Buffer) {
  return AtOffset(Offset, [&] { return ReadAnsiString(Buffer); });
}

std::string TFileLoader::GetAnsiString(std::int64_t Offset, std::string& Buffer, std::uint32_t Size) {
  return AtOffset(Offset, [&] { return ReadAnsiString(Buffer, Size); });
}

// UTF-16 strings --------------------------------------------------------------

std::string TFileLoader::ReadUnicodeString(std::string& Buffer) {
  std::vector<std::uint8_t> scratch;
  // Reads up to a 00 00 pair at an even distance from the start; a single odd last byte stays in
  // the stream.
  return Buffer = DecodeUtf16(ZeroTerminatedUnits(Self, scratch), false);
}

std::string TFileLoader::ReadUnicodeString(std::string& Buffer, std::uint32_t Size) {
  // Size counts UTF-16 code units and is doubled in 64 bits, so a large Size cannot wrap. Example:
  // Size 4 reads 8 bytes.
  return Buffer = DecodeUtf16(ReadExactly(Self, 2 * static_cast<std::int64_t>(Size)), false);
}

std::int64_t TFileLoader::WriteUnicodeString(const std::string& Buffer, bool NullTerminator) {
  // The terminator is two zero bytes, one code unit.
  return WriteWithTerminator(Self, Utf16Bytes(Buffer), NullTerminator, 2);
}

std::int64_t TFileLoader::WriteUnicodeString(const std::string& Buffer, std::uint32_t Size) {
  // Size is doubled to bytes, so Size 3 writes at most six bytes of the UTF-16LE encoding.
  return WritePrefix(Self, Utf16Bytes(Buffer), 2 * static_cast<std::int64_t>(Size));
}

std::string TFileLoader::GetUnicodeString(std::int64_t Offset, std::string& Buffer) {
  return AtOffset(Offset, [&] { return ReadUnicodeString(Buffer); });
}

std::string TFileLoader::GetUnicodeString(std::int64_t Offset, std::string& Buffer, std::uint32_t Size) {
  return AtOffset(Offset, [&] { return ReadUnicodeString(Buffer, Size); });
}

// Writes at an offset ---------------------------------------------------------

void TFileLoader::SetBoolByte(bool Buffer, std::int64_t Offset) {
  // The Set* writers write at Offset and move the stream back to where it was, using the calling
  // thread's single saved slot.
  AtOffset(Offset, [&] { WriteBoolByte(Buffer); });
}

void TFileLoader::SetBoolInt(bool Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteBoolInt(Buffer); });
}

void TFileLoader::SetByte(std::uint8_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteByte(Buffer); });
}

std::int64_t TFileLoader::SetBytes(std::span<const std::uint8_t> Buffer, std::int64_t Offset) {
  // Returns the position just after the write at Offset, taken before the stream is moved back.
  return AtOffset(Offset, [&] { return WriteBytes(Buffer); });
}

std::int64_t TFileLoader::SetBytes(std::span<const std::uint8_t> Buffer, std::int32_t Size, std::int64_t Offset) {
  return AtOffset(Offset, [&] { return WriteBytes(Buffer, Size); });
}

void TFileLoader::SetInt8(std::int8_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteInt8(Buffer); });
}

void TFileLoader::SetInt16(std::int16_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteInt16(Buffer); });
}

void TFileLoader::SetInt24(std::int32_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteInt24(Buffer); });
}

void TFileLoader::SetInt32(std::int32_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteInt32(Buffer); });
}

void TFileLoader::SetInt64(std::int64_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteInt64(Buffer); });
}

void TFileLoader::SetUInt16(std::uint16_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUInt16(Buffer); });
}

void TFileLoader::SetUInt24(std::uint32_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUInt24(Buffer); });
}

void TFileLoader::SetUInt32(std::uint32_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUInt32(Buffer); });
}

void TFileLoader::SetUInt64(std::uint64_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUInt64(Buffer); });
}

void TFileLoader::SetFloat(float Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteFloat(Buffer); });
}

void TFileLoader::SetDouble(double Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteDouble(Buffer); });
}

void TFileLoader::Set7BitEncodedInt(std::int32_t Buffer, std::int64_t Offset) {
  AtOffset(Offset, [&] { Write7BitEncodedInt(Buffer); });
}

void TFileLoader::SetAnsiString(const std::string& Buffer, std::int64_t Offset, bool NullTerminator) {
  AtOffset(Offset, [&] { WriteAnsiString(Buffer, NullTerminator); });
}

void TFileLoader::SetAnsiString(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteAnsiString(Buffer, Size); });
}

void TFileLoader::SetUTF8String(const std::string& Buffer, std::int64_t Offset, bool NullTerminator) {
  AtOffset(Offset, [&] { WriteUTF8String(Buffer, NullTerminator); });
}

void TFileLoader::SetUTF8String(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUTF8String(Buffer, Size); });
}

void TFileLoader::SetUnicodeString(const std::string& Buffer, std::int64_t Offset, bool NullTerminator) {
  AtOffset(Offset, [&] { WriteUnicodeString(Buffer, NullTerminator); });
}

void TFileLoader::SetUnicodeString(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset) {
  AtOffset(Offset, [&] { WriteUnicodeString(Buffer, Size); });
}

// Range copies ----------------------------------------------------------------

void TFileLoader::Dump(const std::string& FileName, std::int32_t Size) {
  std::vector<std::uint8_t> copied;
  std::span<const std::uint8_t> bytes;
  // A Size of 0 or below copies nothing, and an empty file is still written.
  if (Size > 0) {
    const std::int64_t have = Available(Self.Position(), Self.Size(), Size);
    const auto whole = Self.Contiguous();
    // In memory the bytes are viewed in place and the stream is moved past them; otherwise they
    // are read into copied, which is shrunk to the count Read returned.
    if (!whole.empty() && have > 0) {
      bytes = whole.subspan(static_cast<std::size_t>(Self.Position()), static_cast<std::size_t>(have));
      Self.Seek(have);
    } else {
      copied.resize(static_cast<std::size_t>(have));
      copied.resize(static_cast<std::size_t>(Self.Read(copied.data(), have)));
      bytes = copied;
    }
  }
  // The file gets what was copied even when the read ran short; an error of its own replaces
  // the read error.
  platform::WriteWholeFile(FileName, bytes);
  // Example: Size 100 with 60 bytes left writes a 60-byte file, then throws the read error.
  if (static_cast<std::int64_t>(bytes.size()) < Size) ThrowReadError();
}

void TFileLoader::Dump(const std::string& FileName, std::int64_t Offset, std::int32_t Size) {
  // The position is set, not saved, so afterwards the stream stands after the dumped range; Log is
  // the variant that puts it back.
  Self.SetPosition(Offset);
  Dump(FileName, Size);
}

// Copies Size bytes from the current position in chunks of at most kCopyChunk; bytes read before a
// short read still reach Stream.
void TFileLoader::Dump(Stream& Stream, std::int32_t Size) { CopyRange(Self, Stream, Size); }

void TFileLoader::Dump(Stream& Stream, std::int64_t Offset, std::int32_t Size) {
  Self.SetPosition(Offset);
  Dump(Stream, Size);
}

void TFileLoader::Log(const std::string& FileName, std::int64_t Offset, std::int32_t Size) {
  // Runs Dump at Offset and restores the position afterwards through the thread's saved slot; if
  // Dump throws, the position is not restored.
  AtOffset(Offset, [&] { Dump(FileName, Size); });
}

void TFileLoader::Log(Stream& Stream, std::int64_t Offset, std::int32_t Size) {
  AtOffset(Offset, [&] { Dump(Stream, Size); });
}

}  // namespace zarc
