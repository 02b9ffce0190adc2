// Integer fields of either byte order, loaded from and stored into bytes: the one field codec
// of every format reader and writer, and of the stream helper. LoadInteger and StoreInteger
// trust their caller's range; ReadField and WriteField check it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "error.h"
#include "messages.h"

namespace zarc {

enum class TByteOrder { boLittleEndian = 0, boBigEndian = 1 };

// The value of the first N bytes (N defaults to the type's size; 3 for 24-bit fields).
template <std::integral T, std::size_t N = sizeof(T)>
T LoadInteger(const std::uint8_t* bytes, TByteOrder order) {
  static_assert(N >= 1 && N <= sizeof(T));
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t at = order == TByteOrder::boLittleEndian ? N - 1 - k : k;
    value = value << 8 | bytes[at];
  }
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
}

// Writes the low N bytes of value.
template <std::integral T, std::size_t N = sizeof(T)>
void StoreInteger(std::uint8_t* bytes, T value, TByteOrder order) {
  static_assert(N >= 1 && N <= sizeof(T));
  auto v = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t at = order == TByteOrder::boLittleEndian ? k : N - 1 - k;
    bytes[at] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

// True when N bytes at offset lie inside size bytes; cannot overflow.
constexpr bool FieldFits(std::size_t size, std::size_t offset, std::size_t n) { return n <= size && offset <= size - n; }

// The field at offset of bytes. Throws "Stream read error" when it does not lie wholly inside.
template <std::integral T, std::size_t N = sizeof(T)>
T ReadField(std::span<const std::uint8_t> bytes, std::size_t offset, TByteOrder order) {
  if (!FieldFits(bytes.size(), offset, N)) throw Error(ErrorKind::kStreamRead);
  return LoadInteger<T, N>(bytes.data() + offset, order);
}

// Throws "Stream write error" when the field does not lie wholly inside bytes.
template <std::integral T, std::size_t N = sizeof(T)>
void WriteField(std::span<std::uint8_t> bytes, std::size_t offset, T value, TByteOrder order) {
  if (!FieldFits(bytes.size(), offset, N)) throw Error(ErrorKind::kStreamWrite);
  StoreInteger<T, N>(bytes.data() + offset, value, order);
}

}  // namespace zarc
