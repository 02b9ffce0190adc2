// TFileLoader members.
#include "core/stream_helper.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "platform/text_convert.h"

namespace zarc {

namespace {

std::atomic<TByteOrder> g_byte_order{TByteOrder::boLittleEndian};
// One slot per thread: a single thread sees the process-wide slot it expects, and
// entries worked on by other threads cannot overwrite it.
thread_local std::int64_t g_saved_position = 0;

bool BigEndian() { return g_byte_order.load(std::memory_order_relaxed) == TByteOrder::boBigEndian; }

std::uint32_t LoadLe32(const std::uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

std::uint16_t Swap16(std::uint16_t value) { return static_cast<std::uint16_t>((value >> 8) | (value << 8)); }

std::uint32_t Swap32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

void TFileLoader::ByteOrder(TByteOrder byte_order) {
  g_byte_order = byte_order == TByteOrder::boLittleEndian ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian;
}

TByteOrder TFileLoader::ActiveByteOrder() { return g_byte_order; }

std::int64_t TFileLoader::SavedPosition() { return g_saved_position; }

void TFileLoader::SavePosition(std::int64_t Offset) {
  g_saved_position = Self.Position();
  Self.SetPosition(Offset);
}

void TFileLoader::RestorePosition() { Self.SetPosition(g_saved_position); }

std::int16_t TFileLoader::ReadInt16(std::int16_t& Buffer) {
  std::uint8_t b[2];
  Self.ReadBuffer(b, 2);
  std::uint16_t value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  if (BigEndian()) value = Swap16(value);
  Buffer = static_cast<std::int16_t>(value);
  return Buffer;
}

std::int32_t TFileLoader::ReadInt32(std::int32_t& Buffer) {
  std::uint8_t b[4];
  Self.ReadBuffer(b, 4);
  std::uint32_t value = LoadLe32(b);
  if (BigEndian()) value = Swap32(value);
  Buffer = static_cast<std::int32_t>(value);
  return Buffer;
}

std::int64_t TFileLoader::WriteInt32(std::int32_t Buffer) {
  std::uint32_t v = static_cast<std::uint32_t>(Buffer);
  if (BigEndian()) v = Swap32(v);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  Self.WriteBuffer(b, 4);
  return Self.Position();
}

std::string TFileLoader::ReadUTF8String(std::string& Buffer) {
  const std::int64_t start = Self.Position();
  const std::int64_t size = Self.Size();
  if (start >= size) return Buffer = std::string();

  std::vector<std::uint8_t> scratch;
  std::span<const std::uint8_t> bytes;
  const auto whole = Self.Contiguous();
  if (!whole.empty() && start >= 0) {
    // In memory: find the terminator without copying byte by byte.
    const auto* from = whole.data() + start;
    const auto left = static_cast<std::size_t>(size - start);
    const void* zero = std::memchr(from, 0, left);
    const std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - from : left;
    bytes = {from, length};
    Self.Seek(static_cast<std::int64_t>(zero ? length + 1 : length));
  } else {
    std::uint8_t b = 0;
    while (Self.Position() < Self.Size()) {
      Self.ReadBuffer(&b, 1);
      if (b == 0) break;
      scratch.push_back(b);
    }
    bytes = scratch;
  }
  Buffer = platform::DecodeUtf8Strict(bytes);
  return Buffer;
}

std::string TFileLoader::ReadUTF8String(std::string& Buffer, std::uint32_t Size) {
  // Sized by what is there, not by what the caller asks for.
  const std::int64_t have = Available(Self.Position(), Self.Size(), Size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(have));
  Self.ReadBuffer(bytes.data(), have);
  if (have != Size) throw TError(std::string(msg::kStreamRead));
  Buffer = platform::DecodeUtf8Strict(bytes);
  return Buffer;
}

std::int64_t TFileLoader::WriteUTF8String(const std::string& Buffer, bool NullTerminator) {
  const std::string bytes = platform::EncodeUtf8(Buffer);
  Self.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (NullTerminator) {
    const std::uint8_t zero = 0;
    Self.WriteBuffer(&zero, 1);
  }
  return Self.Position();
}

std::int64_t TFileLoader::WriteUTF8String(const std::string& Buffer, std::uint32_t Size) {
  const std::string bytes = platform::EncodeUtf8(Buffer);
  // Never more than the encoding holds.
  const std::int64_t count = std::min<std::int64_t>(Size, static_cast<std::int64_t>(bytes.size()));
  Self.WriteBuffer(bytes.data(), count);
  return Self.Position();
}

std::int32_t TFileLoader::GetInt32(std::int64_t Offset, std::int32_t& Buffer) {
  SavePosition(Offset);
  const std::int32_t result = ReadInt32(Buffer);
  RestorePosition();
  return result;
}

std::string TFileLoader::GetUTF8String(std::int64_t Offset, std::string& Buffer) {
  SavePosition(Offset);
  std::string result = ReadUTF8String(Buffer);
  RestorePosition();
  return result;
}

std::string TFileLoader::GetUTF8String(std::int64_t Offset, std::string& Buffer, std::uint32_t Size) {
  SavePosition(Offset);
  std::string result = ReadUTF8String(Buffer, Size);
  RestorePosition();
  return result;
}

}  // namespace zarc
