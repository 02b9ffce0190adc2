// TFileLoader: typed reads and writes on any stream, at the position or at an offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_order.h"
#include "stream.h"

namespace zarc {

// Applied to one stream (Self). Read* advance the position; Write* advance it and return it;
// Get* read and Set* write at an offset and put the position back, except when they fail:
// the position then stays where the failure left it and SavedPosition() holds the old one.
// Reads that fail leave Buffer as it was, except where noted.
class TFileLoader {
 public:
  explicit TFileLoader(Stream& self) : Self(self) {}

  // Process-wide; only the families that follow it look at it (16-, 32-bit and BoolInt both
  // ways; 24- and 64-bit on reads only).
  static void ByteOrder(TByteOrder byte_order);

  // Booleans ------------------------------------------------------------------

  // One byte; true when not 0.
  bool ReadBoolByte(bool& Buffer);
  std::int64_t WriteBoolByte(bool Buffer);
  bool GetBoolByte(std::int64_t Offset, bool& Buffer);

  // A 32-bit integer; true when its least significant byte is not 0.
  bool ReadBoolInt(bool& Buffer);
  std::int64_t WriteBoolInt(bool Buffer);
  bool GetBoolInt(std::int64_t Offset, bool& Buffer);

  // Integers ------------------------------------------------------------------

  std::uint8_t ReadByte(std::uint8_t& Buffer);
  std::int64_t WriteByte(std::uint8_t Buffer);
  std::uint8_t GetByte(std::int64_t Offset, std::uint8_t& Buffer);

  std::int8_t ReadInt8(std::int8_t& Buffer);
  std::int64_t WriteInt8(std::int8_t Buffer);
  std::int8_t GetInt8(std::int64_t Offset, std::int8_t& Buffer);

  std::int16_t ReadInt16(std::int16_t& Buffer);
  std::int64_t WriteInt16(std::int16_t Buffer);
  std::int16_t GetInt16(std::int64_t Offset, std::int16_t& Buffer);

  std::uint16_t ReadUInt16(std::uint16_t& Buffer);
  std::int64_t WriteUInt16(std::uint16_t Buffer);
  std::uint16_t GetUInt16(std::int64_t Offset, std::uint16_t& Buffer);

  // Three bytes without sign (0 to 2^24 - 1); Buffer is 0 after a failed read. Writes store
  // the low three bytes, least significant first, in both byte orders.
  std::int32_t ReadInt24(std::int32_t& Buffer);
  std::int64_t WriteInt24(std::int32_t Buffer);
  std::int32_t GetInt24(std::int64_t Offset, std::int32_t& Buffer);

  std::uint32_t ReadUInt24(std::uint32_t& Buffer);
  std::int64_t WriteUInt24(std::uint32_t Buffer);
  std::uint32_t GetUInt24(std::int64_t Offset, std::uint32_t& Buffer);

  std::int32_t ReadInt32(std::int32_t& Buffer);
  std::int64_t WriteInt32(std::int32_t Buffer);
  std::int32_t GetInt32(std::int64_t Offset, std::int32_t& Buffer);

  std::uint32_t ReadUInt32(std::uint32_t& Buffer);
  std::int64_t WriteUInt32(std::uint32_t Buffer);
  std::uint32_t GetUInt32(std::int64_t Offset, std::uint32_t& Buffer);

  // Writes are least significant byte first in both byte orders.
  std::int64_t ReadInt64(std::int64_t& Buffer);
  std::int64_t WriteInt64(std::int64_t Buffer);
  std::int64_t GetInt64(std::int64_t Offset, std::int64_t& Buffer);

  std::uint64_t ReadUInt64(std::uint64_t& Buffer);
  std::int64_t WriteUInt64(std::uint64_t Buffer);
  std::uint64_t GetUInt64(std::int64_t Offset, std::uint64_t& Buffer);

  // Floating point: IEEE 754, least significant byte first in both byte orders.
  float ReadFloat(float& Buffer);
  std::int64_t WriteFloat(float Buffer);
  float GetFloat(std::int64_t Offset, float& Buffer);

  double ReadDouble(double& Buffer);
  std::int64_t WriteDouble(double Buffer);
  double GetDouble(std::int64_t Offset, double& Buffer);

  // 7 bits per byte, least significant group first; the read has no byte limit and shifts
  // modulo 32. After a failed read Buffer holds the groups read so far.
  std::int32_t Read7BitEncodedInt(std::int32_t& Buffer);
  std::int64_t Write7BitEncodedInt(std::int32_t Buffer);
  std::int32_t Get7BitEncodedInt(std::int64_t Offset, std::int32_t& Buffer);

  // Byte arrays ---------------------------------------------------------------

  // A negative Size fails with "Range check error" before anything is read. After a short
  // read Buffer holds the bytes that were there.
  void ReadBytes(std::vector<std::uint8_t>& Buffer, std::int32_t Size);
  std::int64_t WriteBytes(std::span<const std::uint8_t> Buffer);
  // Writes at most the array's length; a Size of 0 or less writes nothing.
  std::int64_t WriteBytes(std::span<const std::uint8_t> Buffer, std::int32_t Size);
  void GetBytes(std::int64_t Offset, std::vector<std::uint8_t>& Buffer, std::int32_t Size);

  // Strings -------------------------------------------------------------------
  // The sized writes never write more than the encoding holds.

  // UTF-8. Zero-terminated reads stop at a zero byte (consumed) or at the end of the stream;
  // sized reads take exactly Size bytes, zero bytes becoming U+0000.
  std::string ReadUTF8String(std::string& Buffer);
  std::string ReadUTF8String(std::string& Buffer, std::uint32_t Size);
  std::int64_t WriteUTF8String(const std::string& Buffer, bool NullTerminator);
  std::int64_t WriteUTF8String(const std::string& Buffer, std::uint32_t Size);
  std::string GetUTF8String(std::int64_t Offset, std::string& Buffer);
  std::string GetUTF8String(std::int64_t Offset, std::string& Buffer, std::uint32_t Size);

  // The ANSI code page (Windows-1252 where the system has none); Size counts bytes.
  std::string ReadAnsiString(std::string& Buffer);
  std::string ReadAnsiString(std::string& Buffer, std::uint32_t Size);
  std::int64_t WriteAnsiString(const std::string& Buffer, bool NullTerminator);
  std::int64_t WriteAnsiString(const std::string& Buffer, std::uint32_t Size);
  std::string GetAnsiString(std::int64_t Offset, std::string& Buffer);
  std::string GetAnsiString(std::int64_t Offset, std::string& Buffer, std::uint32_t Size);

  // UTF-16, least significant byte first in both byte orders; Size counts code units. The
  // zero-terminated read stops at a 00 00 unit or when fewer than two bytes are left.
  std::string ReadUnicodeString(std::string& Buffer);
  std::string ReadUnicodeString(std::string& Buffer, std::uint32_t Size);
  std::int64_t WriteUnicodeString(const std::string& Buffer, bool NullTerminator);
  std::int64_t WriteUnicodeString(const std::string& Buffer, std::uint32_t Size);
  std::string GetUnicodeString(std::int64_t Offset, std::string& Buffer);
  std::string GetUnicodeString(std::int64_t Offset, std::string& Buffer, std::uint32_t Size);

  // Writes at an offset -------------------------------------------------------
  // Each runs the Write member of its name at Offset; past the end the stream grows.

  void SetBoolByte(bool Buffer, std::int64_t Offset);
  void SetBoolInt(bool Buffer, std::int64_t Offset);
  void SetByte(std::uint8_t Buffer, std::int64_t Offset);
  // Return the position just after the bytes written, before it is put back.
  std::int64_t SetBytes(std::span<const std::uint8_t> Buffer, std::int64_t Offset);
  std::int64_t SetBytes(std::span<const std::uint8_t> Buffer, std::int32_t Size, std::int64_t Offset);
  void SetInt8(std::int8_t Buffer, std::int64_t Offset);
  void SetInt16(std::int16_t Buffer, std::int64_t Offset);
  void SetInt24(std::int32_t Buffer, std::int64_t Offset);
  void SetInt32(std::int32_t Buffer, std::int64_t Offset);
  void SetInt64(std::int64_t Buffer, std::int64_t Offset);
  void SetUInt16(std::uint16_t Buffer, std::int64_t Offset);
  void SetUInt24(std::uint32_t Buffer, std::int64_t Offset);
  void SetUInt32(std::uint32_t Buffer, std::int64_t Offset);
  void SetUInt64(std::uint64_t Buffer, std::int64_t Offset);
  void SetFloat(float Buffer, std::int64_t Offset);
  void SetDouble(double Buffer, std::int64_t Offset);
  void Set7BitEncodedInt(std::int32_t Buffer, std::int64_t Offset);
  // The string overloads differ only in argument types: pass a bool NullTerminator or an
  // unsigned Size, or the call is ambiguous.
  void SetAnsiString(const std::string& Buffer, std::int64_t Offset, bool NullTerminator);
  void SetAnsiString(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset);
  void SetUTF8String(const std::string& Buffer, std::int64_t Offset, bool NullTerminator);
  void SetUTF8String(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset);
  void SetUnicodeString(const std::string& Buffer, std::int64_t Offset, bool NullTerminator);
  void SetUnicodeString(const std::string& Buffer, std::uint32_t Size, std::int64_t Offset);

  // Range copies --------------------------------------------------------------
  // Copy Size bytes from the position (or from Offset) on; a Size of 0 or less copies
  // nothing. Fewer bytes than Size fail with "Stream read error" after the bytes that were
  // there have been copied; a file is created or replaced with them first.

  // Dump leaves the position after the bytes copied.
  void Dump(const std::string& FileName, std::int32_t Size);
  void Dump(const std::string& FileName, std::int64_t Offset, std::int32_t Size);
  // Writes at Stream's position and advances it.
  void Dump(Stream& Stream, std::int32_t Size);
  void Dump(Stream& Stream, std::int64_t Offset, std::int32_t Size);
  // Log puts the position back when it succeeds.
  void Log(const std::string& FileName, std::int64_t Offset, std::int32_t Size);
  void Log(Stream& Stream, std::int64_t Offset, std::int32_t Size);

  // The one saved-position slot, shared by every stream of the thread.
  static std::int64_t SavedPosition();

 private:
  void SavePosition(std::int64_t Offset);
  void RestorePosition();
  // SavePosition(Offset), action(), RestorePosition(); a throwing action skips the restore.
  template <typename Action>
  auto AtOffset(std::int64_t Offset, Action action);
  // One field of N bytes, in the process-wide byte order when follows_byte_order and least
  // significant byte first otherwise. A short read throws, so the caller's Buffer stays as it was.
  template <std::integral T, std::size_t N = sizeof(T)>
  T ReadValue(bool follows_byte_order);
  template <std::integral T, std::size_t N = sizeof(T)>
  std::int64_t WriteValue(T value, bool follows_byte_order);

  Stream& Self;
};

std::uint16_t Swap16(std::uint16_t value);
std::uint32_t Swap32(std::uint32_t value);

}  // namespace zarc
