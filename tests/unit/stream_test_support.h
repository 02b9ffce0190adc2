// Helpers of the stream helper tests: streams from bytes, the byte order for one scope, errors as text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "core/stream_helper.h"

namespace zarc {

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
