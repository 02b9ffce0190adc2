// Memory as a byte source.
#include "byte_source.h"

#include <cstring>

namespace zarc {

// Available clamps the copy to the bytes left, so a negative offset or one past the end copies
// nothing; for example, Size 10, offset 8 and a 5-byte buffer copy 2.
std::size_t MemorySource::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  const std::int64_t n = Available(offset, Size(), static_cast<std::int64_t>(buffer.size()));
  if (n > 0) std::memcpy(buffer.data(), bytes_.data() + offset, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

}  // namespace zarc
