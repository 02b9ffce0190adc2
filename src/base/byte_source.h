// Bytes to parse, wherever they lie: a file read with positioned reads, or memory.
// Format readers take a ByteSource, so that tests and fuzz targets feed them bytes directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarc {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual std::int64_t Size() const = 0;
  // Copies up to buffer.size() bytes from offset on; returns how many (fewer only at the end,
  // none at a negative offset or past the end). Several threads may read at once.
  virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const = 0;
  // The whole content when it lies in memory; empty otherwise.
  virtual std::span<const std::uint8_t> Contiguous() const { return {}; }
};

// Bytes owned elsewhere.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const override;
  std::span<const std::uint8_t> Contiguous() const override { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// How many of count bytes from offset on lie inside size bytes (0..count); cannot overflow.
inline std::int64_t Available(std::int64_t offset, std::int64_t size, std::int64_t count) {
  if (offset < 0 || count <= 0 || offset >= size) return 0;
  return count < size - offset ? count : size - offset;
}

}  // namespace zarc
