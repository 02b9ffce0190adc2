// Helpers of the stream helper tests: byte strings, streams from bytes, the byte order for one
// scope, errors as text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "error.h"
#include "stream.h"
#include "stream_helper.h"

namespace zarc {

using ByteVector = std::vector<std::uint8_t>;

inline constexpr TByteOrder kBothOrders[] = {TByteOrder::boLittleEndian, TByteOrder::boBigEndian};
// ByteVector around a value, which reads and writes must leave alone.
inline constexpr std::uint8_t kBefore = 0xEE;
inline constexpr std::uint8_t kAfter = 0xDD;

inline ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline MemoryStream StreamOf(const std::vector<std::uint8_t>& bytes, std::int64_t position = 0) {
  MemoryStream stream;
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

// The message of the Error that action raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

}  // namespace zarc
