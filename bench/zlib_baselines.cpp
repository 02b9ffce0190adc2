// Plain zlib over every entry of an archive, walking its table once for each baseline.
#include "zlib_baselines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "arc_table.h"
#include "bench_clock.h"
#include "byte_order.h"

namespace zarc::bench {

namespace {

// The inflate baseline times the read too, so one read() loop and no stream buffering.
ByteVector LoadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat info{};
  if (fstat(fd, &info) != 0) {
    close(fd);
    throw std::runtime_error("cannot read " + path);
  }
  ByteVector bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      close(fd);
      throw std::runtime_error("cannot read " + path);
    }
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  return bytes;
}

// Where an entry's packed bytes lie, and the content length the table claims for it.
struct PackedEntry {
  std::uint32_t offset = 0;
  std::uint32_t zsize = 0;
  std::uint32_t size = 0;
};

// The header's entry count follows the magic and the version.
constexpr std::int64_t kFileCountField = 6;

// The table's entries in order; throws unless the file is an ARC whose table and entry data
// all lie inside it.
std::vector<PackedEntry> WalkTable(const ByteVector& archive, const std::string& path) {
  constexpr TByteOrder kOrder = TByteOrder::boLittleEndian;
  if (archive.size() < static_cast<std::size_t>(kArcHeaderSize) ||
      LoadInteger<std::int32_t>(archive.data(), kOrder) != kArcMagic) {
    throw std::runtime_error("not an ARC file: " + path);
  }
  const auto count = LoadInteger<std::int16_t>(archive.data() + kFileCountField, kOrder);
  if (count < 0 || static_cast<std::int64_t>(archive.size()) < kArcHeaderSize + kArcEntrySize * count) {
    throw std::runtime_error("table cut short");
  }
  std::vector<PackedEntry> entries(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* entry = archive.data() + kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(i);
    PackedEntry& e = entries[i];
    e.zsize = LoadInteger<std::uint32_t>(entry + kEntryZSizeField, kOrder);
    e.size = LoadInteger<std::uint32_t>(entry + kEntrySizeField, kOrder) & kSizeFieldLengthBits;
    e.offset = LoadInteger<std::uint32_t>(entry + kEntryOffsetField, kOrder);
    if (e.offset > archive.size() || e.zsize > archive.size() - e.offset) {
      throw std::runtime_error("entry data outside the archive");
    }
  }
  return entries;
}

}  // namespace

BaselineResult InflateAll(const std::string& archive_path, ByteVector& buffer) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  BaselineResult r;
  r.entries = static_cast<int>(entries.size());
  r.archive_size = archive.size();
  r.data_start = static_cast<std::int64_t>(archive.size());

  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry& e = entries[i];
    r.data_start = std::min<std::int64_t>(r.data_start, e.offset);

    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(archive.data() + e.offset);
    z.avail_in = e.zsize;
    std::size_t produced = 0;
    for (;;) {
      if (produced == buffer.size()) buffer.resize(std::max<std::size_t>(buffer.size() * 2, 1 << 20));
      z.next_out = buffer.data() + produced;
      z.avail_out = static_cast<uInt>(buffer.size() - produced);
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced = buffer.size() - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0) {
        inflateEnd(&z);
        throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
      }
    }
    if (produced != e.size) {
      inflateEnd(&z);
      throw std::runtime_error("entry " + std::to_string(i) + " has the wrong size");
    }
    if (produced >= 4 && std::memcmp(buffer.data(), "GMD\0", 4) == 0) ++r.gmd_entries;
    r.inflated += produced;
  }
  inflateEnd(&z);
  return r;
}

double DeflateAllMs(const std::string& archive_path) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  std::vector<ByteVector> contents;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry& e = entries[i];
    ByteVector content(e.size);
    uLongf length = content.size();
    if (uncompress(content.data(), &length, archive.data() + e.offset, e.zsize) != Z_OK) {
      throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
    }
    contents.push_back(std::move(content));
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  ByteVector packed;
  const double start = NowMs();
  for (const ByteVector& content : contents) {
    deflateReset(&z);
    packed.resize(deflateBound(&z, content.size()));
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
      deflateEnd(&z);
      throw std::runtime_error("deflate failed");
    }
  }
  const double ms = NowMs() - start;
  deflateEnd(&z);
  return ms;
}

double InflateDeflateAllMs(const std::string& archive_path, unsigned threads) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    z_stream in{}, out{};
    if (inflateInit2(&in, 15) != Z_OK) return failed.store(true);
    if (deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      inflateEnd(&in);
      return failed.store(true);
    }
    ByteVector content, packed;
    for (std::size_t i; (i = next++) < entries.size();) {
      const PackedEntry& e = entries[i];
      content.resize(e.size);
      inflateReset(&in);
      in.next_in = const_cast<Bytef*>(archive.data() + e.offset);
      in.avail_in = e.zsize;
      in.next_out = content.data();
      in.avail_out = static_cast<uInt>(content.size());
      if (inflate(&in, Z_FINISH) != Z_STREAM_END) failed = true;
      deflateReset(&out);
      packed.resize(deflateBound(&out, content.size()));
      out.next_in = content.data();
      out.avail_in = static_cast<uInt>(content.size());
      out.next_out = packed.data();
      out.avail_out = static_cast<uInt>(packed.size());
      if (deflate(&out, Z_FINISH) != Z_STREAM_END) failed = true;
    }
    inflateEnd(&in);
    deflateEnd(&out);
  };
  const double start = NowMs();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  const double ms = NowMs() - start;
  if (failed) throw std::runtime_error("an entry does not inflate or deflate");
  return ms;
}

}  // namespace zarc::bench
