// Byte streams with a signed 64-bit position: the growable memory stream and a read-only view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"

namespace zarc {

class Stream {
 public:
  virtual ~Stream() = default;

  // Copies up to count bytes from the position on and advances past them. Returns how many
  // were copied: none at or past the end, or at a negative position.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes at the position, extending the stream; returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Size() const = 0;
  // The whole content when it lies in memory; empty otherwise.
  virtual std::span<const std::uint8_t> Contiguous() const { return {}; }

  std::int64_t Position() const { return position_; }
  // Any value is allowed, also past the end or below 0.
  void SetPosition(std::int64_t position) { position_ = position; }
  std::int64_t Seek(std::int64_t delta) { return position_ += delta; }

  // Exact read: throws "Stream read error" after consuming what was there.
  void ReadBuffer(void* buffer, std::int64_t count);
  // Exact write: throws "Stream write error".
  void WriteBuffer(const void* buffer, std::int64_t count);

 protected:
  std::int64_t position_ = 0;
};

class MemoryStream final : public Stream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  std::span<const std::uint8_t> Contiguous() const override { return data_; }

  // Empties the stream and puts the position at 0; the memory is kept for reuse.
  void Clear();
  // Copies count bytes from source's position on to this position; a count of 0 or less
  // copies all of source from its start. Throws "Stream read error" when source runs short.
  void CopyFrom(Stream& source, std::int64_t count);

  std::vector<std::uint8_t>& Bytes() { return data_; }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// Read-only stream over bytes owned elsewhere; writes fail with "Stream write error".
class ByteView final : public Stream {
 public:
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::span<const std::uint8_t> Contiguous() const override { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Read-only stream over a range of a byte source, read as it goes.
class RangeStream final : public Stream {
 public:
  RangeStream(const ByteSource& source, std::int64_t begin, std::int64_t size)
      : source_(source), begin_(begin), size_(size) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Size() const override { return size_; }
  std::span<const std::uint8_t> Contiguous() const override {
    const auto whole = source_.Contiguous();
    return whole.empty() ? whole : whole.subspan(static_cast<std::size_t>(begin_), static_cast<std::size_t>(size_));
  }

 private:
  const ByteSource& source_;
  std::int64_t begin_;
  std::int64_t size_;
};

}  // namespace zarc
