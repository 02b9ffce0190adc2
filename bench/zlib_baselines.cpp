// Plain zlib over every entry of an archive, walking its table once for each baseline.
#include "zlib_baselines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "arc_table.h"
#include "archive_forge.h"
#include "bench_clock.h"
#include "byte_order.h"

namespace zarc::bench {

namespace {

using forge::EntryFieldOffset;
using forge::kEntryOffsetField;
using forge::kEntrySizeField;
using forge::kEntryZSizeField;

// The inflate baseline times the read too, so one read() loop and no stream buffering.
ByteVector LoadWholeFile(const std::string& path) {
  // The size comes from fstat, so the buffer is allocated once and then filled by read alone.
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
    // Zero means the file ended before its fstat size, and it is treated like an error; neither is
    // retried.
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
  // Byte position of the entry's packed data within the archive file.
  std::uint32_t offset = 0;
  // Length of the packed data; the data is expected to be a zlib stream.
  std::uint32_t zsize = 0;
  // Only the length bits of the table's size field; its other bits are dropped when the table is
  // read.
  std::uint32_t size = 0;
};

// The header's entry count follows the magic and the version.
constexpr std::int64_t kFileCountField = 6;
// An entry starts with its name, zero-padded.
constexpr std::size_t kEntryNameField = 64;

// The table's entries in order; throws unless the file is an ARC whose table and entry data
// all lie inside it.
std::vector<PackedEntry> WalkTable(const ByteVector& archive, const std::string& path) {
  // Every integer of the header and the table is little-endian.
  constexpr TByteOrder kOrder = TByteOrder::boLittleEndian;
  if (archive.size() < static_cast<std::size_t>(kArcHeaderSize) ||
      LoadInteger<std::int32_t>(archive.data(), kOrder) != kArcMagic) {
    throw std::runtime_error("not an ARC file: " + path);
  }
  // The count is a signed 16-bit field, so a table holds at most 32767 entries, the same bound as
  // --entries; a negative count is rejected below.
  const auto count = LoadInteger<std::int16_t>(archive.data() + kFileCountField, kOrder);
  // Worked in 64 bits so the table's length cannot overflow: 3000 entries need kArcHeaderSize plus
  // 3000 times kArcEntrySize bytes.
  if (count < 0 || static_cast<std::int64_t>(archive.size()) < kArcHeaderSize + kArcEntrySize * count) {
    throw std::runtime_error("table cut short");
  }
  std::vector<PackedEntry> entries(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* entry = archive.data() + kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(i);
    PackedEntry& e = entries[i];
    e.zsize = LoadInteger<std::uint32_t>(entry + kEntryZSizeField, kOrder);
    // Masking keeps only the length, so the field's other bits cannot make a correct inflate look
    // like the wrong size.
    e.size = LoadInteger<std::uint32_t>(entry + kEntrySizeField, kOrder) & kSizeFieldLengthBits;
    e.offset = LoadInteger<std::uint32_t>(entry + kEntryOffsetField, kOrder);
    // Written as a subtraction so that offset plus zsize never has to be formed in 32 bits; the
    // offset test runs first, so the subtraction cannot wrap.
    if (e.offset > archive.size() || e.zsize > archive.size() - e.offset) {
      throw std::runtime_error("entry data outside the archive");
    }
  }
  return entries;
}

// Inflates entry e of archive into content with z, sizing content by the table's claim and
// growing it past a claim too short (a length the size field cannot hold). False for a
// stream that does not inflate.
bool InflateEntry(z_stream& z, const ByteVector& archive, const PackedEntry& e, ByteVector& content) {
  // One stream serves every entry; a reset costs much less than a new init per entry.
  inflateReset(&z);
  z.next_in = const_cast<Bytef*>(archive.data() + e.offset);
  z.avail_in = e.zsize;
  // zlib refuses to write to no buffer at all, even nothing.
  content.resize(std::max<std::size_t>(e.size, 1));
  std::size_t produced = 0;
  for (;;) {
    z.next_out = content.data() + produced;
    z.avail_out = static_cast<uInt>(content.size() - produced);
    // With the buffer full, inflate returns Z_BUF_ERROR, or Z_OK with no room left, and the loop
    // grows the buffer and carries on where it stopped.
    const int rc = inflate(&z, Z_FINISH);
    produced = content.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // An error code, or a stop with room still left over, means the stream is corrupt or ends
    // early.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0) return false;
    // Doubles, and never grows to less than 1 MiB: a table that claims 100 bytes for a larger
    // entry goes to 1 MiB, then 2 MiB, and so on.
    content.resize(std::max<std::size_t>(content.size() * 2, 1 << 20));
  }
  // Drops the unused tail so the vector's size is the content's length.
  content.resize(produced);
  return true;
}

// Ends inflation however the caller ends.
struct Inflater {
  // Window bits 15 expect a zlib header and a 32 KiB window, the format that compress2 and
  // deflateInit2 with 15 write.
  z_stream z{};
  Inflater() {
    if (inflateInit2(&z, 15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Every entry's content; the archive's bytes are gone once it returns.
std::vector<ByteVector> InflateContents(const std::string& archive_path) {
  // Holds every entry's content at once, so the caller needs memory for the whole uncompressed
  // archive while it keeps the result.
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  Inflater inflater;
  std::vector<ByteVector> contents(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!InflateEntry(inflater.z, archive, entries[i], contents[i])) {
      throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
    }
  }
  return contents;
}

// Throws unless the entries' data follows the table in table order, each entry's bytes right
// after the last one's, up to the end of the file.
void CheckPacked(const ByteVector& archive, const std::vector<PackedEntry>& entries, const std::string& path) {
  // An empty table passes, since there is no data to check.
  if (entries.empty()) return;
  // The walk starts at the first entry's own offset, so the bytes between the table and the data
  // are not checked; 64 bits keep the sum from wrapping.
  std::uint64_t at = entries.front().offset;
  for (const PackedEntry& e : entries) {
    if (e.offset != at) throw std::runtime_error(path + ": entry data out of table order or with gaps");
    at += e.zsize;
  }
  // The last entry's data must end exactly where the file ends.
  if (at != archive.size()) throw std::runtime_error(path + ": bytes after the last entry");
}

// A generated message file (GMD\0, 0x010302, its strings last, their length at offset 32)
// whose bare LF breaks become CR LF, as its exported text gives them back; false for other
// content, left as it is.
bool CrLfBreaks(ByteVector& content) {
  constexpr std::size_t kStringsLengthField = 32;
  // Shorter content, or content without the generated header's eight bytes, is not this layout and
  // stays as it is.
  if (content.size() < 40 || std::memcmp(content.data(), "GMD\0\x02\x03\x01\x00", 8) != 0) return false;
  const auto length = LoadInteger<std::uint32_t>(content.data() + kStringsLengthField, TByteOrder::boLittleEndian);
  // A length that would reach into the first 40 bytes does not fit the layout, so the content is
  // left unchanged.
  if (length > content.size() - 40) return false;
  // The strings are the last length bytes of the content.
  const std::size_t strings = content.size() - length;
  ByteVector rebroken(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(strings));
  for (std::size_t k = strings; k < content.size(); ++k) {
    // k is at least 40 here, so content[k - 1] is always inside the content; a break already
    // written as CR LF gets no second CR. For example, "a\nb" becomes "a\r\nb", one byte longer.
    if (content[k] == '\n' && content[k - 1] != '\r') rebroken.push_back('\r');
    rebroken.push_back(content[k]);
  }
  // No bare LF was found, so the content is unchanged and no new length is written.
  if (rebroken.size() == content.size()) return false;
  // The length grows by the number of CRs added: 100 bytes of strings with 5 bare LFs become 105.
  const auto new_length = static_cast<std::uint32_t>(length + rebroken.size() - content.size());
  // The header was copied over unchanged, so only its strings-length field needs patching.
  StoreInteger(rebroken.data() + kStringsLengthField, new_length, TByteOrder::boLittleEndian);
  content.swap(rebroken);
  return true;
}

}  // namespace

// The caller owns buffer, so it can size the buffer before timing and free it after; it grows here
// only when it is full.
BaselineResult InflateAll(const std::string& archive_path, ByteVector& buffer) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  BaselineResult r;
  r.entries = static_cast<int>(entries.size());
  r.archive_size = archive.size();
  // Starts at the file size and keeps the lowest offset, so a table with no entries reports the
  // file size.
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
      // Grows only when full, doubling and never to less than 1 MiB, so a buffer sized beforehand
      // to the largest entry plus one never reallocates.
      if (produced == buffer.size()) buffer.resize(std::max<std::size_t>(buffer.size() * 2, 1 << 20));
      z.next_out = buffer.data() + produced;
      z.avail_out = static_cast<uInt>(buffer.size() - produced);
      // Z_NO_FLUSH lets inflate go on as long as output space is left; the loop ends only at the
      // stream's end.
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced = buffer.size() - z.avail_out;
      if (rc == Z_STREAM_END) break;
      // This stream has no owning wrapper, so every error path ends it itself before throwing.
      if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0) {
        inflateEnd(&z);
        throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
      }
    }
    // A length past the size field's 29 bits leaves only its low bits there.
    if ((produced & kSizeFieldLengthBits) != e.size) {
      inflateEnd(&z);
      throw std::runtime_error("entry " + std::to_string(i) + " has the wrong size");
    }
    // Counted by their first four bytes, the same test the export check uses for how many text
    // files to expect.
    if (produced >= 4 && std::memcmp(buffer.data(), "GMD\0", 4) == 0) ++r.gmd_entries;
    r.inflated += produced;
    // The largest length lets the caller size the buffer of a later round so no round reallocates.
    r.largest = std::max(r.largest, produced);
  }
  inflateEnd(&z);
  return r;
}

// Inflating every entry first keeps the inflation out of the timed loop, which deflates from
// memory.
double DeflateAllMs(const std::string& archive_path) {
  const std::vector<ByteVector> contents = InflateContents(archive_path);
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Sized and touched before the clock starts: faulting in fresh pages would cost a large
  // entry a share of its time.
  std::size_t largest = 0;
  // Sized to the largest bound, the one buffer takes any entry's output in a single deflate call
  // with Z_FINISH.
  for (const ByteVector& content : contents) largest = std::max<std::size_t>(largest, deflateBound(&z, content.size()));
  ByteVector packed(largest);
  const double start = NowMs();
  for (const ByteVector& content : contents) {
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = packed.data();
    // Each entry gets its own bound as output room, which is within the buffer's size since the
    // buffer fits the largest bound.
    z.avail_out = static_cast<uInt>(deflateBound(&z, content.size()));
    // The output is not kept; only the time matters, and any result but the stream's end is a
    // failure.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
      deflateEnd(&z);
      throw std::runtime_error("deflate failed");
    }
  }
  const double ms = NowMs() - start;
  deflateEnd(&z);
  return ms;
}

// Threads take entry indices from one shared counter, each with its own streams and buffers, and
// only read the shared archive.
double InflateDeflateAllMs(const std::string& archive_path, unsigned threads) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    z_stream in{}, out{};
    // failed.store returns void, so these early returns fit the lambda's void return type.
    if (inflateInit2(&in, 15) != Z_OK) return failed.store(true);
    if (deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      inflateEnd(&in);
      return failed.store(true);
    }
    ByteVector content, packed;
    // next++ hands each index to exactly one thread; a thread stops when the index it draws is
    // past the end.
    for (std::size_t i; (i = next++) < entries.size();) {
      // A failure only sets the flag and the loop goes on; the caller throws after every thread
      // has joined.
      if (!InflateEntry(in, archive, entries[i], content)) failed = true;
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
  // The clock covers starting and joining the threads but not loading the file or walking the
  // table. A thread count of 0 starts no thread and times nothing.
  const double start = NowMs();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  const double ms = NowMs() - start;
  if (failed) throw std::runtime_error("an entry does not inflate or deflate");
  return ms;
}

// Inflates only the first four bytes of each entry, enough for its head, rather than whole
// entries.
std::vector<StoredEntry> ReadEntries(const std::string& archive_path) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  CheckPacked(archive, entries, archive_path);
  Inflater inflater;
  z_stream& z = inflater.z;
  std::vector<StoredEntry> stored(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry& e = entries[i];
    char head[4];
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(archive.data() + e.offset);
    z.avail_in = e.zsize;
    z.next_out = reinterpret_cast<Bytef*>(head);
    z.avail_out = sizeof head;
    // Z_OK means the four bytes filled before the stream ended; an entry shorter than four bytes
    // ends with Z_STREAM_END and a shorter head.
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
    // The name is read from the table's entry itself; strnlen stops at kEntryNameField, so a name
    // that fills its field without a terminating zero still ends there.
    const auto* name = reinterpret_cast<const char*>(archive.data() + EntryFieldOffset(i, 0));
    stored[i].name.assign(name, strnlen(name, kEntryNameField));
    stored[i].head.assign(head, sizeof head - z.avail_out);
  }
  return stored;
}

void WriteUpdateArchive(const std::string& archive_path, const std::string& copy_path,
                        const std::vector<std::size_t>& restored) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  CheckPacked(archive, entries, archive_path);
  if (entries.empty()) throw std::runtime_error("no entries to copy");
  // The copy starts with every byte before the first entry's data: header, table and any gap, all
  // then patched in place.
  ByteVector copy(archive.begin(), archive.begin() + entries.front().offset);
  Inflater inflater;
  ByteVector content;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedEntry& e = entries[i];
    if (!InflateEntry(inflater.z, archive, e, content)) {
      throw std::runtime_error("entry " + std::to_string(i) + " does not inflate");
    }
    // An entry in restored is stored anew at zlib's fastest level; one whose bare LF breaks become
    // CR LF is stored at the default level; any other entry's packed bytes are copied as they are.
    const bool restore = std::find(restored.begin(), restored.end(), i) != restored.end();
    // Checking restore first means a restored entry keeps its breaks as they are.
    const bool rebreak = !restore && CrLfBreaks(content);
    const std::size_t offset = copy.size();
    if (!restore && !rebreak) {
      copy.insert(copy.end(), archive.begin() + e.offset, archive.begin() + e.offset + e.zsize);
    } else {
      // compressBound is the worst case, so compress2 cannot run out of room; the copy is then cut
      // back to the real length.
      uLongf length = compressBound(static_cast<uLong>(content.size()));
      copy.resize(offset + length);
      if (compress2(copy.data() + offset, &length, content.data(), static_cast<uLong>(content.size()),
                    restore ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compress2 failed");
      }
      copy.resize(offset + length);
    }
    // Checked after every entry, since offsets and lengths are stored in 32-bit fields that must
    // stay within INT32_MAX.
    if (copy.size() > INT32_MAX) throw std::runtime_error("the copy is too large for an archive");
    constexpr TByteOrder kOrder = TByteOrder::boLittleEndian;
    // Taken again on each pass, because the insert or resize above may have moved the copy's
    // bytes.
    std::uint8_t* entry = copy.data() + EntryFieldOffset(i, 0);
    StoreInteger(entry + kEntryOffsetField, static_cast<std::uint32_t>(offset), kOrder);
    StoreInteger(entry + kEntryZSizeField, static_cast<std::uint32_t>(copy.size() - offset), kOrder);
    const auto length = static_cast<std::uint32_t>(content.size()) & kSizeFieldLengthBits;
    const auto size_field = LoadInteger<std::uint32_t>(entry + kEntrySizeField, kOrder);
    // Only the length bits change; the field's other bits stay as the table had them.
    StoreInteger(entry + kEntrySizeField, (size_field & ~kSizeFieldLengthBits) | length, kOrder);
  }
  std::ofstream file(copy_path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
  // The flush checks whether the write went through; the file closes when it leaves scope.
  if (!file.flush()) throw std::runtime_error("cannot write " + copy_path);
}

// Compares packed bytes, not contents, so an entry stored anew with the same content but other
// bytes counts as changed. Offsets may differ; memcmp runs only once the lengths are equal.
std::vector<std::size_t> ChangedEntries(const std::string& before_path, const std::string& after_path) {
  const ByteVector before = LoadWholeFile(before_path);
  const ByteVector after = LoadWholeFile(after_path);
  const std::vector<PackedEntry> old_entries = WalkTable(before, before_path);
  const std::vector<PackedEntry> new_entries = WalkTable(after, after_path);
  if (old_entries.size() != new_entries.size()) throw std::runtime_error(after_path + " has another entry count");
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < old_entries.size(); ++i) {
    const PackedEntry& a = old_entries[i];
    const PackedEntry& b = new_entries[i];
    if (a.zsize != b.zsize || std::memcmp(before.data() + a.offset, after.data() + b.offset, a.zsize) != 0) {
      changed.push_back(i);
    }
  }
  return changed;
}

// Contents come back in the order of indices, and an index past the table throws.
std::vector<ByteVector> EntryContents(const std::string& archive_path, const std::vector<std::size_t>& indices) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const std::vector<PackedEntry> entries = WalkTable(archive, archive_path);
  Inflater inflater;
  std::vector<ByteVector> contents(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const std::size_t i = indices[k];
    if (i >= entries.size()) throw std::runtime_error(archive_path + " has no entry " + std::to_string(i));
    if (!InflateEntry(inflater.z, archive, entries[i], contents[k])) {
      throw std::runtime_error("entry " + std::to_string(i) + " of " + archive_path + " does not inflate");
    }
  }
  return contents;
}

}  // namespace zarc::bench
