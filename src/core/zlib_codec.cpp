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
    return std::string_view(zlib_error.what()) == ZlibErrorText(Z_MEM_ERROR);
  } catch (...) {
  }
  return false;
}

namespace {

[[noreturn]] void ThrowZlib(int code) { throw Error(ZlibErrorText(code)); }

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
  Deflater() {
    const int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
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

Deflater& ThreadDeflater() {
  Deflater& deflater = ThreadCached<Deflater>();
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

// Inflates input into out (appending). Returns true when the end marker was reached.
// claimed_room, when not 0, is what the content's claimed length makes ready.
bool InflateInto(Inflater& inflater, std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out,
                 std::size_t claimed_room) {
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
    const std::size_t room =
        std::min<std::size_t>(filled != 0 && claimed_room > filled ? claimed_room - filled
                                                                   : std::max<std::size_t>(filled, kFirstRoom),
                              kMaxChunk);
    out.resize(filled + room);
    z.next_out = out.data() + filled;
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(filled + (room - z.avail_out));
    input = input.subspan(in_now - z.avail_in);
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_NEED_DICT) ThrowZlib(rc);
    if (rc < 0 && rc != Z_BUF_ERROR) ThrowZlib(rc);
    // Out of input with room left over: the caller gives more, or the stream was cut short.
    if (z.avail_out != 0 && input.empty()) return false;
  }
}

}  // namespace

std::int64_t DecompressStream(Stream& source, MemoryStream& dest, std::int64_t expected_size) {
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
  try {
    Inflater& inflater = ThreadInflater();
    const auto whole = source.Contiguous();
    if (!whole.empty() || source.Size() == 0) {
      InflateInto(inflater, whole.subspan(packed > 0 ? static_cast<std::size_t>(source.Position()) : whole.size()),
                  inflated, claimed_room);
      source.Seek(packed);
    } else {
      std::vector<std::uint8_t>& chunk = ThreadChunk();
      for (;;) {
        const std::int64_t got = source.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (got <= 0) break;
        if (InflateInto(inflater, {chunk.data(), static_cast<std::size_t>(got)}, inflated, claimed_room)) break;
      }
    }
  } catch (...) {
    if (direct) inflated.clear();
    throw;
  }
  // The room of a false claim does not stay with the content.
  if (direct && inflated.capacity() > inflated.size() + kSpareRoom && claimed_room > inflated.size() + kSpareRoom) {
    inflated.shrink_to_fit();
  }
  const auto length = static_cast<std::int64_t>(inflated.size());
  if (!direct) {
    try {
      dest.WriteBuffer(inflated.data(), length);
    } catch (...) {
      dest.SetPosition(0);
      throw;
    }
  }
  dest.SetPosition(0);
  return length;
}

std::int64_t CompressStream(Stream& source, MemoryStream& dest) {
  z_stream& z = ThreadDeflater().z;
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
