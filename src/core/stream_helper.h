// TFileLoader: typed reads and writes on any stream, at the position or at an offset.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"

namespace zarc {

enum class TByteOrder { boLittleEndian = 0, boBigEndian = 1 };

// Applied to one stream (Self). Read* advance the position; Write* advance it and return it;
// Get* read at an offset and put the position back, except when the read fails.
class TFileLoader {
 public:
  explicit TFileLoader(TStream& self) : Self(self) {}

  // Process-wide; only integer members that follow it look at it.
  static void ByteOrder(TByteOrder byte_order);
  static TByteOrder ActiveByteOrder();

  std::int16_t ReadInt16(std::int16_t& Buffer);
  std::int32_t ReadInt32(std::int32_t& Buffer);
  std::int64_t WriteInt32(std::int32_t Buffer);

  // Zero-terminated: stops at a zero byte (consumed) or at the end of the stream.
  std::string ReadUTF8String(std::string& Buffer);
  // Exactly Size bytes; zero bytes become U+0000.
  std::string ReadUTF8String(std::string& Buffer, std::uint32_t Size);
  std::int64_t WriteUTF8String(const std::string& Buffer, bool NullTerminator);
  std::int64_t WriteUTF8String(const std::string& Buffer, std::uint32_t Size);

  std::int32_t GetInt32(std::int64_t Offset, std::int32_t& Buffer);
  std::string GetUTF8String(std::int64_t Offset, std::string& Buffer);
  std::string GetUTF8String(std::int64_t Offset, std::string& Buffer, std::uint32_t Size);

  // The one saved-position slot, shared by every stream of the thread.
  static std::int64_t SavedPosition();

 private:
  void SavePosition(std::int64_t Offset);
  void RestorePosition();

  TStream& Self;
};

std::uint16_t Swap16(std::uint16_t value);
std::uint32_t Swap32(std::uint32_t value);

}  // namespace zarc
