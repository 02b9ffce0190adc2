// zlib codec on streams.
#include "zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "error.h"
#include "thread_cache.h"

namespace zarc {

const char* ZlibErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    case Z_NEED_DICT: return "need dictionary";
    default: return "";
  }
}

bool IsOutOfMemory(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::length_error&) {
    return true;
  } catch (const Error& zlib_error) {
    return zlib_error.Kind() == ErrorKind::kZlibOutOfMemory;
  } catch (...) {
  }
  return false;
}

namespace {

[[noreturn]] void ThrowZlib(int code) {
  throw Error(code == Z_MEM_ERROR ? ErrorKind::kZlibOutOfMemory : ErrorKind::kZlib, {ZlibErrorText(code)});
}

// An inflater and a deflater per thread, reset between uses: setting one up costs more
// than inflating or deflating a small entry.
class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit2(&z, 15);
    if (rc != Z_OK) ThrowZlib(rc);
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream z{};
};

class Deflater {
 public:
  explicit Deflater(int window_bits = kDefaultWindowBits) {
    const int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) ThrowZlib(rc);
  }
  ~Deflater() { deflateEnd(&z); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream z{};
};

Inflater& ThreadInflater() {
  Inflater& inflater = ThreadCached<Inflater>();
  const int rc = inflateReset(&inflater.z);
  if (rc != Z_OK) ThrowZlib(rc);
  return inflater;
}

// One per window size a thread was asked for; nearly always only the largest.
struct Deflaters {
  std::unique_ptr<Deflater> by_window[kDefaultWindowBits + 1];
};

Deflater& ThreadDeflater(int window_bits) {
  if (window_bits < 8 || window_bits > kDefaultWindowBits) ThrowZlib(Z_STREAM_ERROR);
  std::unique_ptr<Deflater>& cached = ThreadCached<Deflaters>().by_window[window_bits];
  if (!cached) cached = std::make_unique<Deflater>(window_bits);
  Deflater& deflater = *cached;
  const int rc = deflateReset(&deflater.z);
  if (rc != Z_OK) ThrowZlib(rc);
  return deflater;
}

// Input read from streams that are not in memory.
struct Chunk {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(256 * 1024);
};

std::vector<std::uint8_t>& ThreadChunk() { return ThreadCached<Chunk>().bytes; }

constexpr uInt kMaxChunk = 1u << 30;

// The most room a claimed content length may make ready at once: a false claim then costs
// at most this much memory for the entry, and no more clearing than a few times the bytes it
// came with.
constexpr std::size_t kMaxClaimedRoom = 4u << 20;
constexpr std::size_t kClaimedRoomPerPackedByte = 16;
constexpr std::size_t kLeastClaimedRoom = 64u << 10;
// The first room offered, and the least step after it.
constexpr std::size_t kFirstRoom = 16u << 10;
// Room left over after a false claim that is given back.
constexpr std::size_t kSpareRoom = 64u << 10;

enum class InflateStep { kEnd, kNeedInput, kFull };

// Inflates input into out (appending), up to max_out bytes in out. claimed_room, when not 0,
// is what the content's claimed length makes ready.
InflateStep InflateInto(Inflater& inflater, std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out,
                        std::size_t claimed_room, std::size_t max_out) {
  z_stream& z = inflater.z;
  while (true) {
    const uInt in_now = static_cast<uInt>(std::min<std::size_t>(input.size(), kMaxChunk));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = in_now;
    // The room offered grows with the output, so that a buffer kept from a large entry is not
    // cleared whole for every small one. A claim is believed once the stream has given output
    // (garbage fails at once, and a table of entries that all claim megabytes stays cheap):
    // then the rest of it is offered in one step.
    const std::size_t filled = out.size();
    if (filled >= max_out) return InflateStep::kFull;
    const std::size_t room = std::min(
        {filled != 0 && claimed_room > filled ? claimed_room - filled : std::max<std::size_t>(filled, kFirstRoom),
         static_cast<std::size_t>(kMaxChunk), max_out - filled});
    out.resize(filled + room);
    z.next_out = out.data() + filled;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(filled + (room - z.avail_out));
    input = input.subspan(in_now - z.avail_in);
    if (rc == Z_STREAM_END) return InflateStep::kEnd;
    if (rc == Z_NEED_DICT) ThrowZlib(rc);
    if (rc < 0 && rc != Z_BUF_ERROR) ThrowZlib(rc);
    // Out of input with room left over: the caller gives more, or the stream was cut short.
    if (z.avail_out != 0 && input.empty()) return InflateStep::kNeedInput;
  }
}

// Runs deflate over all of z's input with flush, handing every filled output to sink.
void Pump(z_stream& z, std::vector<std::uint8_t>& output, int flush, std::int64_t& length,
          const std::function<void(std::span<const std::uint8_t>)>& sink) {
  int rc = Z_OK;
  do {
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    rc = deflate(&z, flush);
    if (rc < 0 && rc != Z_BUF_ERROR) ThrowZlib(rc);
    const std::size_t made = output.size() - z.avail_out;
    if (made != 0) {
      length += static_cast<std::int64_t>(made);
      sink(std::span<const std::uint8_t>(output.data(), made));
    }
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

}  // namespace

InflateOutcome InflateUpTo(Stream& source, MemoryStream& dest, std::int64_t expected_size, std::int64_t limit) {
  // The usual empty destination is inflated into directly, keeping its memory for reuse.
  const bool direct = dest.Size() == 0 && dest.Position() == 0;
  std::vector<std::uint8_t> temporary;
  std::vector<std::uint8_t>& inflated = direct ? dest.Bytes() : temporary;
  // One more byte than claimed, so that a true claim ends the stream without another step.
  const std::int64_t packed = Available(source.Position(), source.Size(), source.Size());
  const std::size_t claimed_room =
      expected_size > 0
          ? std::min({static_cast<std::size_t>(expected_size) + 1, kMaxClaimedRoom,
                      std::max(static_cast<std::size_t>(packed) * kClaimedRoomPerPackedByte, kLeastClaimedRoom)})
          : 0;
  // One byte past the limit tells content that runs on.
  const std::size_t max_out =
      limit < static_cast<std::int64_t>(SIZE_MAX / 2) ? static_cast<std::size_t>(limit) + 1 : SIZE_MAX / 2;
  InflateStep step = InflateStep::kNeedInput;
  try {
    Inflater& inflater = ThreadInflater();
    const auto whole = source.Contiguous();
    if (!whole.empty() || source.Size() == 0) {
      step = InflateInto(inflater, whole.subspan(packed > 0 ? static_cast<std::size_t>(source.Position()) : whole.size()),
                         inflated, claimed_room, max_out);
      source.Seek(packed);
    } else {
      std::vector<std::uint8_t>& chunk = ThreadChunk();
      for (;;) {
        const std::int64_t got = source.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (got <= 0) break;
        step = InflateInto(inflater, {chunk.data(), static_cast<std::size_t>(got)}, inflated, claimed_room, max_out);
        if (step != InflateStep::kNeedInput) break;
      }
    }
  } catch (...) {
    if (direct) inflated.clear();
    throw;
  }
  InflateOutcome outcome;
  outcome.complete = step == InflateStep::kEnd;
  outcome.over_limit = step == InflateStep::kFull;
  if (outcome.over_limit) inflated.resize(max_out - 1);
  // The room of a false claim does not stay with the content.
  if (direct && inflated.capacity() > inflated.size() + kSpareRoom && claimed_room > inflated.size() + kSpareRoom) {
    inflated.shrink_to_fit();
  }
  outcome.length = static_cast<std::int64_t>(inflated.size());
  if (!direct) {
    try {
      dest.WriteBuffer(inflated.data(), outcome.length);
    } catch (...) {
      dest.SetPosition(0);
      throw;
    }
  }
  dest.SetPosition(0);
  return outcome;
}

std::int64_t DecompressStream(Stream& source, MemoryStream& dest, std::int64_t expected_size) {
  return InflateUpTo(source, dest, expected_size, INT64_MAX).length;
}

struct InflateReader::State {
  Inflater inflater;
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kStreamChunk);
};

InflateReader::InflateReader(Stream& source) : state_(std::make_unique<State>()), source_(source) {}

InflateReader::~InflateReader() = default;

std::size_t InflateReader::Read(std::span<std::uint8_t> buffer) {
  z_stream& z = state_->inflater.z;
  std::size_t filled = 0;
  while (filled < buffer.size() && !complete_) {
    if (z.avail_in == 0 && !source_over_) {
      const std::int64_t got = source_.Read(state_->input.data(), static_cast<std::int64_t>(state_->input.size()));
      if (got <= 0) {
        // Cut short: what inflates from the input already given is the content, as when
        // inflated whole.
        source_over_ = true;
      } else {
        z.next_in = state_->input.data();
        z.avail_in = static_cast<uInt>(got);
      }
    }
    const auto room = static_cast<uInt>(std::min<std::size_t>(buffer.size() - filled, kMaxChunk));
    z.next_out = buffer.data() + filled;
    z.avail_out = room;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = room - z.avail_out;
    filled += made;
    if (rc == Z_STREAM_END) complete_ = true;
    if (rc == Z_NEED_DICT) ThrowZlib(rc);
    if (rc < 0 && rc != Z_BUF_ERROR) ThrowZlib(rc);
    // Past the input's end zlib still gives what it held back for want of room, then nothing.
    if (source_over_ && z.avail_in == 0 && made == 0) break;
  }
  return filled;
}

struct DeflateWriter::State {
  explicit State(int window_bits) : deflater(window_bits) {}
  Deflater deflater;
  std::vector<std::uint8_t> output = std::vector<std::uint8_t>(kStreamChunk);
};

DeflateWriter::DeflateWriter(std::function<void(std::span<const std::uint8_t>)> sink, int window_bits)
    : state_(std::make_unique<State>(window_bits)), sink_(std::move(sink)) {}

DeflateWriter::~DeflateWriter() = default;

void DeflateWriter::Write(std::span<const std::uint8_t> content) {
  z_stream& z = state_->deflater.z;
  while (!content.empty()) {
    const std::size_t now = std::min<std::size_t>(content.size(), kMaxChunk);
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = static_cast<uInt>(now);
    Pump(z, state_->output, Z_NO_FLUSH, length_, sink_);
    content = content.subspan(now);
  }
}

std::int64_t DeflateWriter::Finish() {
  z_stream& z = state_->deflater.z;
  z.next_in = nullptr;
  z.avail_in = 0;
  Pump(z, state_->output, Z_FINISH, length_, sink_);
  return length_;
}

std::int64_t CompressStream(Stream& source, MemoryStream& dest, int window_bits) {
  z_stream& z = ThreadDeflater(window_bits).z;
  std::vector<std::uint8_t> packed;
  auto pump = [&](std::span<const std::uint8_t> input, int flush) {
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    int rc = Z_OK;
    do {
      if (packed.size() == packed.capacity()) packed.reserve(std::max<std::size_t>(packed.capacity() * 2, 4096));
      const std::size_t filled = packed.size();
      const std::size_t room = std::min<std::size_t>(packed.capacity() - filled, kMaxChunk);
      packed.resize(filled + room);
      z.next_out = packed.data() + filled;
      z.avail_out = static_cast<uInt>(room);
      rc = deflate(&z, flush);
      packed.resize(filled + (room - z.avail_out));
      if (rc < 0 && rc != Z_BUF_ERROR) ThrowZlib(rc);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };

  const std::int64_t total = source.Size();
  const auto whole = source.Contiguous();
  if (!whole.empty() || total == 0) {
    packed.reserve(static_cast<std::size_t>(deflateBound(&z, static_cast<uLong>(std::min<std::int64_t>(total, kMaxChunk)))));
    std::span<const std::uint8_t> rest = whole;
    while (rest.size() > kMaxChunk) {
      pump(rest.first(kMaxChunk), Z_NO_FLUSH);
      rest = rest.subspan(kMaxChunk);
    }
    pump(rest, Z_FINISH);
    source.SetPosition(total);
  } else {
    source.SetPosition(0);
    std::vector<std::uint8_t>& chunk = ThreadChunk();
    for (;;) {
      const std::int64_t got = source.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
      if (got <= 0) break;
      pump({chunk.data(), static_cast<std::size_t>(got)}, Z_NO_FLUSH);
    }
    pump({}, Z_FINISH);
  }
  const auto length = static_cast<std::int64_t>(packed.size());
  if (dest.Size() == 0 && dest.Position() == 0) {
    // An empty destination takes the buffer as it is: no copy per entry.
    std::swap(dest.Bytes(), packed);
    dest.SetPosition(length);
  } else {
    dest.WriteBuffer(packed.data(), length);
  }
  return length;
}

}  // namespace zarc
