// The zlib codec of archive entries (RFC 1950 streams, default level, window bits 15 unless
// an archive's own streams declare smaller windows).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>

#include "stream.h"

namespace zarc {

// zlib's largest window, which every stream the tool writes uses unless told otherwise.
inline constexpr int kDefaultWindowBits = 15;

// Inflates the zlib stream at source's position into dest at its position, then puts dest's
// position at 0. Returns the number of inflated bytes. A stream that ends early yields what
// was inflated; bytes after the end marker are ignored. On a zlib error dest is untouched and
// the error carries zlib's text ("data error", ...). expected_size, the length the archive
// claims for the content, only sizes the memory: a true claim inflates in one step.
std::int64_t DecompressStream(Stream& source, MemoryStream& dest, std::int64_t expected_size = 0);

// Content up to this size is held in memory; larger content is streamed in chunks of
// kStreamChunk bytes, so that memory stays the same whatever an entry's size.
inline constexpr std::int64_t kLargeContent = 1 << 20;
inline constexpr std::size_t kStreamChunk = 256 * 1024;

// What InflateUpTo found.
struct InflateOutcome {
  std::int64_t length = 0;  // bytes in dest
  bool over_limit = false;  // the content runs on past limit; dest holds its first bytes
  bool complete = false;    // the stream's end marker was reached
};

// DecompressStream that stops once the content is longer than limit bytes.
InflateOutcome InflateUpTo(Stream& source, MemoryStream& dest, std::int64_t expected_size, std::int64_t limit);

// A zlib stream inflated piece by piece, as DecompressStream inflates it whole.
class InflateReader {
 public:
  explicit InflateReader(Stream& source);
  ~InflateReader();
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  // Fills buffer with the next content bytes; fewer only at the content's end (0 once over).
  // Throws zlib's error text.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // True once the end marker was reached.
  bool Complete() const { return complete_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  Stream& source_;
  bool complete_ = false;
  bool source_over_ = false;
};

// Content deflated piece by piece as CompressStream deflates it whole; the zlib stream goes
// to sink as it is made.
class DeflateWriter {
 public:
  explicit DeflateWriter(std::function<void(std::span<const std::uint8_t>)> sink, int window_bits = kDefaultWindowBits);
  ~DeflateWriter();
  DeflateWriter(const DeflateWriter&) = delete;
  DeflateWriter& operator=(const DeflateWriter&) = delete;

  void Write(std::span<const std::uint8_t> content);
  // Ends the stream. Returns the length of the zlib stream.
  std::int64_t Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::function<void(std::span<const std::uint8_t>)> sink_;
  std::int64_t length_ = 0;
};

// Deflates the whole of source into dest at its position, leaving dest's position after the
// written bytes. Returns the length of the zlib stream.
std::int64_t CompressStream(Stream& source, MemoryStream& dest, int window_bits = kDefaultWindowBits);

// zlib's text for a negative return code.
const char* ZlibErrorText(int code);

// True when error is a failure to get memory: the C++ library's, or zlib's.
bool IsOutOfMemory(const std::exception_ptr& error);

}  // namespace zarc
