// Archive and GMD builders.
#include "archive_forge.h"

#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#include <zlib.h>

#include "arc_cipher.h"
#include "byte_order.h"
#include "stream.h"
#include "zlib_codec.h"

namespace zarc::forge {

ByteVector ToBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

namespace {

template <class T>
void PutLe(ByteVector& out, T value) {
  // The vector grows first so that StoreInteger fills its last sizeof(T) bytes; PutLe32 of
  // 0x11223344 appends 44 33 22 11.
  out.resize(out.size() + sizeof(T));
  StoreInteger(out.data() + out.size() - sizeof(T), value, TByteOrder::boLittleEndian);
}

}  // namespace

void PutLe16(ByteVector& out, std::uint16_t value) { PutLe(out, value); }

void PutLe32(ByteVector& out, std::uint32_t value) { PutLe(out, value); }

ByteVector Deflate(const ByteVector& content) {
  // Wraps content in a ByteView and returns whatever CompressStream wrote into the memory stream.
  ByteView source(content);
  MemoryStream packed;
  CompressStream(source, packed);
  return packed.Bytes();
}

ByteVector StoredZlib(const ByteVector& content) {
  // A stored block's length field is 16 bits wide, so one block can hold no more than this.
  if (content.size() > 0xFFFF) throw std::invalid_argument("one stored block holds at most 65535 bytes");
  const auto length = static_cast<std::uint16_t>(content.size());
  ByteVector out = {0x78, 0x01, 0x01};  // zlib header (deflate, 32 KiB window); final stored block
  PutLe16(out, length);
  // The block's second length field is the one's complement of the first: 5 bytes give 05 00 and
  // then FA FF.
  PutLe16(out, static_cast<std::uint16_t>(~length));
  out.insert(out.end(), content.begin(), content.end());
  // The zlib trailer is the Adler-32 checksum of the uncompressed content, started from adler32's
  // initial value.
  const uLong sum = adler32(adler32(0L, Z_NULL, 0), content.data(), static_cast<uInt>(content.size()));
  // The checksum goes in most significant byte first, unlike the little-endian length fields
  // above.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

ArcEntrySpec Entry(std::string name, const ByteVector& content, std::uint32_t type_field) {
  ArcEntrySpec entry;
  entry.name = std::move(name);
  entry.stored = Deflate(content);
  entry.type_field = type_field;
  // Bit 30 is set over the low 29 bits of the length: 100 bytes give 0x40000064, and a length of
  // 0x20000000 or more loses its high bits.
  entry.size_field = 0x40000000u | static_cast<std::uint32_t>(content.size() & 0x1FFFFFFF);
  return entry;
}

namespace {

void Put32(ByteVector& out, std::uint32_t value, bool big_endian) {
  // Byte k takes bits 24-8k when big-endian and bits 8k otherwise, so 0x01020304 becomes 01 02 03
  // 04 or 04 03 02 01.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (big_endian ? 24 - 8 * k : 8 * k)));
}

void Put16(ByteVector& out, std::uint16_t value, bool big_endian) {
  for (int k = 0; k < 2; ++k) out.push_back(static_cast<std::uint8_t>(value >> (big_endian ? 8 - 8 * k : 8 * k)));
}

ByteVector DeflateWithWindow(const ByteVector& content, int window_bits) {
  z_stream z{};
  // Memory level is 8; a window_bits value zlib does not accept makes the init fail, and that
  // throws.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::invalid_argument("zlib refuses the window");
  }
  // deflateBound sizes the buffer so that one Z_FINISH call can finish the stream, which is why
  // there is no output loop.
  ByteVector out(deflateBound(&z, static_cast<uLong>(content.size())));
  z.next_in = const_cast<Bytef*>(content.data());
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Trims the buffer to the bytes actually produced before the stream is released.
  out.resize(z.total_out);
  deflateEnd(&z);
  // This is checked after deflateEnd so that zlib's state is freed on the failing path as well.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace

std::int64_t ArcHeaderSize(const ArcLayout& layout) {
  return layout.version == 0x10 || layout.version == 0x11 || layout.version == 0x13 ? 12 : 8;
}

std::uint32_t SizeFieldFor(const ArcLayout& layout, std::size_t content_size, std::uint32_t flags) {
  const auto size = static_cast<std::uint32_t>(content_size);
  // Big-endian packs the size above the three flag bits: 100 bytes with flags 1 give 0x321.
  if (layout.big_endian) return (size << 3) | (flags & 7);
  // Little-endian version 4 stores the plain size and ignores flags.
  if (layout.version == 4) return size;
  // The flags are expected already in the top bits: flags 0x40000000 with 100 bytes give
  // 0x40000064.
  return flags | (size & 0x1FFFFFFF);
}

ArcEntrySpec EntryFor(const ArcLayout& layout, std::string name, const ByteVector& content, std::uint32_t flags,
                      std::uint32_t type_field, int window_bits) {
  ArcEntrySpec entry;
  entry.name = std::move(name);
  entry.stored = DeflateWithWindow(content, window_bits);
  entry.type_field = type_field;
  entry.size_field = SizeFieldFor(layout, content.size(), flags);
  return entry;
}

ArcEntrySpec StoredEntryFor(const ArcLayout& layout, std::string name, const ByteVector& content, std::uint32_t flags,
                            std::uint32_t type_field) {
  ArcEntrySpec entry;
  entry.name = std::move(name);
  // The bytes are kept as they are, so the packed size BuildArc writes equals the content size
  // unless zsize overrides it.
  entry.stored = content;
  entry.type_field = type_field;
  entry.size_field = SizeFieldFor(layout, content.size(), flags);
  return entry;
}

ByteVector BuildArc(const std::vector<ArcEntrySpec>& entries, const ArcLayout& layout) {
  const std::int64_t stride = layout.entry_size;
  // Each stride is the name field plus 32-bit fields: 64+16, 64+20 with the extra field, or
  // 128+16.
  if (stride != 80 && stride != 84 && stride != 144) throw std::invalid_argument("no layout has that entry size");
  const std::size_t name_size = stride == 144 ? 128 : 64;
  const bool be = layout.big_endian;
  std::optional<ArcCipher> cipher;
  if (layout.key) cipher.emplace(*layout.key);

  // The bytes written for each entry: under a key, padded to whole blocks and encrypted.
  std::vector<ByteVector> data;
  for (const ArcEntrySpec& entry : entries) {
    ByteVector bytes = entry.stored;
    if (cipher) {
      // Zero bytes pad the data up to a multiple of kCipherBlock; with an 8-byte block, 13 bytes
      // become 16.
      bytes.resize((bytes.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
      cipher->Encrypt(bytes);
    }
    data.push_back(std::move(bytes));
  }

  ByteVector out;
  Put32(out, layout.magic, be);
  Put16(out, layout.version, be);
  // A file_count override lets the header disagree with the number of entries written.
  Put16(out, layout.file_count.value_or(static_cast<std::uint16_t>(entries.size())), be);
  const auto header_size = static_cast<std::size_t>(ArcHeaderSize(layout));
  if (header_size == 12) Put32(out, layout.header_word, be);
  // The default data position: a version 7 archive with three 80-byte entries has table_end
  // 8+240=248.
  const std::size_t table_end = header_size + static_cast<std::size_t>(stride) * entries.size();
  // A data_start at or past the table is accepted, and the gap is later filled with zeros.
  if (layout.data_start >= 0 && static_cast<std::size_t>(layout.data_start) < table_end) {
    throw std::invalid_argument("data would start inside the table");
  }
  std::size_t data_at = layout.data_start < 0 ? table_end : static_cast<std::size_t>(layout.data_start);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArcEntrySpec& entry = entries[i];
    ByteVector name = ToBytes(entry.name);
    // A name exactly name_size bytes long fits, with no terminator.
    if (name.size() > name_size) throw std::invalid_argument("entry name longer than its field");
    name.resize(name_size, 0);
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, entry.type_field, be);
    // By default the packed size is the length of the bytes written, padded when under a key; an
    // override is cast, so -1 is written as 0xFFFFFFFF.
    Put32(out, static_cast<std::uint32_t>(entry.zsize.value_or(static_cast<std::int32_t>(data[i].size()))), be);
    Put32(out, entry.size_field, be);
    if (stride == 84) Put32(out, entry.extra_field, be);
    Put32(out, static_cast<std::uint32_t>(entry.offset.value_or(static_cast<std::int32_t>(data_at))), be);
    // The running position advances by the real data length even when offset or zsize are
    // overridden, so later entries keep their true offsets.
    data_at += data[i].size();
  }
  // Only what follows the header is encrypted; magic, version, count and header word stay plain.
  if (cipher) cipher->Encrypt(std::span(out).subspan(header_size));
  // The earlier check makes table_end no greater than data_start, so this only pads with zeros and
  // never cuts the table.
  if (layout.data_start >= 0) out.resize(static_cast<std::size_t>(layout.data_start), 0);
  // Data is appended in table order, matching the offsets computed in the loop.
  for (const ByteVector& bytes : data) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

namespace {

// The two key pairs published for encrypted GMD strings (Kuriimu2 GmdSupport.cs).
const std::string_view kGmdKeys[2][2] = {
    {"fjfajfahajra;tira9tgujagjjgajgoa", "mva;eignhpe/dfkfjgp295jtugkpejfu"},
    {"e43bcc7fcab+a6c4ed22fcd433/9d2e6cb053fa462-463f3a446b19",
     "861f1dca05a0;9ddd5261e5dcc@6b438e6c.8ba7d71c*4fd11f3af1"},
};

}  // namespace

ByteVector BuildGmd(const GmdSpec& gmd_shape) {
  ByteVector strings;
  // Every message gets a zero terminator; an empty message contributes only that byte.
  for (const std::string& message : gmd_shape.messages) {
    strings.insert(strings.end(), message.begin(), message.end());
    strings.push_back(0);
  }
  if (gmd_shape.xor_key_pair >= 0) {
    const auto& key = kGmdKeys[gmd_shape.xor_key_pair];
    for (std::size_t i = 0; i < strings.size(); ++i) {
      // Each byte, terminators included, is XORed with both keys at i modulo each key's own
      // length, so the two keys cycle independently.
      strings[i] ^= static_cast<std::uint8_t>(key[0][i % key[0].size()] ^ key[1][i % key[1].size()]);
    }
  }
  const GmdFormat format = gmd_shape.format;
  // The short-header formats leave out the two zero words below, giving 32 header bytes before the
  // name instead of 40.
  const bool short_header = format == GmdFormat::kShortHeader || format == GmdFormat::kShortHeaderBare;
  std::uint32_t version = 0x00010302;
  std::size_t entry_size = 32, bucket_block_size = 2048;
  if (format == GmdFormat::k32Bit) entry_size = 20, bucket_block_size = 1024;
  if (format == GmdFormat::kShortEntries) version = 0x00010201, entry_size = 8, bucket_block_size = 0;
  if (format == GmdFormat::kShortHeader) version = 0x00010101, entry_size = 8, bucket_block_size = 0;
  if (format == GmdFormat::kShortHeaderBare) version = 0x00010101, entry_size = 0, bucket_block_size = 0;
  const bool be = gmd_shape.big_endian;

  // The big-endian magic is the little-endian one with its bytes reversed.
  ByteVector out = be ? ToBytes(std::string_view("\0DMG", 4)) : ToBytes(std::string_view("GMD\0", 4));
  Put32(out, static_cast<std::uint32_t>(gmd_shape.version.value_or(static_cast<std::int32_t>(version))), be);
  Put32(out, 0, be);  // language
  if (!short_header) {
    Put32(out, 0, be);
    Put32(out, 0, be);
  }
  Put32(out, static_cast<std::uint32_t>(gmd_shape.record_count), be);
  const std::int32_t string_count = gmd_shape.string_count.value_or(static_cast<std::int32_t>(gmd_shape.messages.size()));
  Put32(out, static_cast<std::uint32_t>(string_count), be);
  Put32(out, static_cast<std::uint32_t>(gmd_shape.record_data_size), be);
  Put32(out, static_cast<std::uint32_t>(strings.size()), be);
  // The length written excludes the zero byte appended after the name.
  Put32(out, static_cast<std::uint32_t>(gmd_shape.name.size()), be);
  out.insert(out.end(), gmd_shape.name.begin(), gmd_shape.name.end());
  out.push_back(0);
  // With records, each record writes entry_size/4 words valued i*8+k (record 2 with 32-byte
  // entries writes 16 to 23), then bucket bytes i*7 mod 256, then record data cycling a to z.
  if (gmd_shape.record_count > 0) {
    for (std::int32_t i = 0; i < gmd_shape.record_count; ++i) {
      for (std::size_t k = 0; k < entry_size / 4; ++k) {
        Put32(out, static_cast<std::uint32_t>(i * 8) + static_cast<std::uint32_t>(k), be);
      }
    }
    for (std::size_t i = 0; i < bucket_block_size; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::int32_t i = 0; i < gmd_shape.record_data_size; ++i) out.push_back(static_cast<std::uint8_t>('a' + i % 26));
  }
  // The strings come last, and their length was already given in the header.
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

void WriteFile(const std::string& path, const ByteVector& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so both a failed open and a failed write throw.
  if (!file) throw std::runtime_error("cannot write " + path);
}

ByteVector ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator copies every byte and skips no whitespace.
  return ByteVector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace zarc::forge
