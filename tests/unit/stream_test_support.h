// Helpers of the stream helper tests: byte strings, streams from bytes, the byte order for one
// scope, errors as text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "core/stream_helper.h"

namespace zarc {

using TBytes = std::vector<std::uint8_t>;

inline constexpr TByteOrder kBothOrders[] = {TByteOrder::boLittleEndian, TByteOrder::boBigEndian};
// Bytes around a value, which reads and writes must leave alone.
inline constexpr std::uint8_t kBefore = 0xEE;
inline constexpr std::uint8_t kAfter = 0xDD;

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes, std::int64_t position = 0) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(position);
  return stream;
}

// Restores little-endian for the tests that follow.
class ByteOrderGuard {
 public:
  explicit ByteOrderGuard(TByteOrder order) { TFileLoader::ByteOrder(order); }
  ~ByteOrderGuard() { TFileLoader::ByteOrder(TByteOrder::boLittleEndian); }
};

inline std::string OrderName(TByteOrder order) {
  return order == TByteOrder::boBigEndian ? "big-endian" : "little-endian";
}

// The message of the TError that action raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TError& error) {
    return error.what();
  }
  return "";
}

}  // namespace zarc
