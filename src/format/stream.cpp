// Memory stream and byte view.
#include "stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "error.h"

namespace zarc {

// A short read has already moved the position past the bytes that were there when this throws,
// because Read advances it by what it copied.
void Stream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count <= 0) return;
  if (Read(buffer, count) != count) throw Error(ErrorKind::kStreamRead);
}

void Stream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count <= 0) return;
  if (Write(buffer, count) != count) throw Error(ErrorKind::kStreamWrite);
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t n = Available(position_, Size(), count);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
  // A negative position, or an end beyond INT64_MAX, writes nothing and returns 0, so WriteBuffer
  // throws "Stream write error".
  if (position_ < 0 || count <= 0 || count > INT64_MAX - position_) return 0;
  const std::int64_t end = position_ + count;
  // A position past the end leaves a gap that resize fills with zeros: writing 2 bytes at position
  // 10 of a 4-byte stream gives 12 bytes, with bytes 4 to 9 zero.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void MemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void MemoryStream::CopyFrom(Stream& source, std::int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const auto whole = source.Contiguous();
  // A source in memory, or an empty one, is written in one piece straight from its bytes. Whatever
  // was there is consumed before a short source throws.
  if (!whole.empty() || source.Size() == 0) {
    const std::int64_t n = Available(source.Position(), source.Size(), count);
    if (n > 0) WriteBuffer(whole.data() + source.Position(), n);
    source.Seek(n);
    if (n != count) throw Error(ErrorKind::kStreamRead);
    return;
  }
  // Other sources go through a buffer of at most 1 MiB. A 3 MiB copy takes three reads, and a
  // short read throws with the earlier chunks already written.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
  while (count > 0) {
    const std::int64_t want = std::min<std::int64_t>(count, static_cast<std::int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), want);
    WriteBuffer(chunk.data(), want);
    count -= want;
  }
}

std::int64_t ByteView::Read(void* buffer, std::int64_t count) {
  const std::int64_t n = Available(position_, Size(), count);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t RangeStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t n = Available(position_, size_, count);
  if (n <= 0) return 0;
  const std::size_t got = source_.ReadAt(begin_ + position_, {static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(n)});
  // ReadAt may return fewer than n bytes; the position moves only by what it gave.
  position_ += static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got);
}

}  // namespace zarc
