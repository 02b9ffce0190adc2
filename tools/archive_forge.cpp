// Archive and GMD builders.
#include "archive_forge.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "byte_order.h"
#include "stream.h"
#include "zlib_codec.h"

namespace zarc::forge {

ByteVector ToBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

namespace {

template <class T>
void PutLe(ByteVector& out, T value) {
  out.resize(out.size() + sizeof(T));
  StoreInteger(out.data() + out.size() - sizeof(T), value, TByteOrder::boLittleEndian);
}

}  // namespace

void PutLe16(ByteVector& out, std::uint16_t value) { PutLe(out, value); }

void PutLe32(ByteVector& out, std::uint32_t value) { PutLe(out, value); }

ByteVector Deflate(const ByteVector& content) {
  ByteView source(content);
  MemoryStream packed;
  CompressStream(source, packed);
  return packed.Bytes();
}

ArcEntrySpec Entry(std::string name, const ByteVector& content, std::uint32_t type_field) {
  ArcEntrySpec entry;
  entry.name = std::move(name);
  entry.stored = Deflate(content);
  entry.type_field = type_field;
  entry.size_field = 0x40000000u | static_cast<std::uint32_t>(content.size() & 0x1FFFFFFF);
  return entry;
}

ByteVector BuildArc(const std::vector<ArcEntrySpec>& entries, const ArcLayout& layout) {
  ByteVector out;
  PutLe32(out, layout.magic);
  PutLe16(out, layout.version);
  PutLe16(out, layout.file_count.value_or(static_cast<std::uint16_t>(entries.size())));
  const std::size_t table_end = 8 + 80 * entries.size();
  if (layout.data_start >= 0 && static_cast<std::size_t>(layout.data_start) < table_end) {
    throw std::invalid_argument("data would start inside the table");
  }
  std::size_t data_at = layout.data_start < 0 ? table_end : static_cast<std::size_t>(layout.data_start);
  for (const ArcEntrySpec& entry : entries) {
    ByteVector name = ToBytes(entry.name);
    if (name.size() > 64) throw std::invalid_argument("entry name longer than its field");
    name.resize(64, 0);
    out.insert(out.end(), name.begin(), name.end());
    PutLe32(out, entry.type_field);
    PutLe32(out, static_cast<std::uint32_t>(entry.zsize.value_or(static_cast<std::int32_t>(entry.stored.size()))));
    PutLe32(out, entry.size_field);
    PutLe32(out, static_cast<std::uint32_t>(entry.offset.value_or(static_cast<std::int32_t>(data_at))));
    data_at += entry.stored.size();
  }
  if (layout.data_start >= 0) out.resize(static_cast<std::size_t>(layout.data_start), 0);
  for (const ArcEntrySpec& entry : entries) out.insert(out.end(), entry.stored.begin(), entry.stored.end());
  return out;
}

namespace {

void Put32(ByteVector& out, std::uint32_t value, bool big_endian) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (big_endian ? 24 - 8 * k : 8 * k)));
}

// The two key pairs published for encrypted GMD strings (Kuriimu2 GmdSupport.cs).
const std::string_view kGmdKeys[2][2] = {
    {"fjfajfahajra;tira9tgujagjjgajgoa", "mva;eignhpe/dfkfjgp295jtugkpejfu"},
    {"e43bcc7fcab+a6c4ed22fcd433/9d2e6cb053fa462-463f3a446b19",
     "861f1dca05a0;9ddd5261e5dcc@6b438e6c.8ba7d71c*4fd11f3af1"},
};

}  // namespace

ByteVector BuildGmd(const GmdSpec& gmd_shape) {
  ByteVector strings;
  for (const std::string& message : gmd_shape.messages) {
    strings.insert(strings.end(), message.begin(), message.end());
    strings.push_back(0);
  }
  if (gmd_shape.xor_key_pair >= 0) {
    const auto& key = kGmdKeys[gmd_shape.xor_key_pair];
    for (std::size_t i = 0; i < strings.size(); ++i) {
      strings[i] ^= static_cast<std::uint8_t>(key[0][i % key[0].size()] ^ key[1][i % key[1].size()]);
    }
  }
  const GmdFormat format = gmd_shape.format;
  const bool short_header = format == GmdFormat::kShortHeader || format == GmdFormat::kShortHeaderBare;
  std::uint32_t version = 0x00010302;
  std::size_t entry_size = 32, bucket_block_size = 2048;
  if (format == GmdFormat::k32Bit) entry_size = 20, bucket_block_size = 1024;
  if (format == GmdFormat::kShortEntries) version = 0x00010201, entry_size = 8, bucket_block_size = 0;
  if (format == GmdFormat::kShortHeader) version = 0x00010101, entry_size = 8, bucket_block_size = 0;
  if (format == GmdFormat::kShortHeaderBare) version = 0x00010101, entry_size = 0, bucket_block_size = 0;
  const bool be = gmd_shape.big_endian;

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
  Put32(out, static_cast<std::uint32_t>(gmd_shape.name.size()), be);
  out.insert(out.end(), gmd_shape.name.begin(), gmd_shape.name.end());
  out.push_back(0);
  if (gmd_shape.record_count > 0) {
    for (std::int32_t i = 0; i < gmd_shape.record_count; ++i) {
      for (std::size_t k = 0; k < entry_size / 4; ++k) {
        Put32(out, static_cast<std::uint32_t>(i * 8) + static_cast<std::uint32_t>(k), be);
      }
    }
    for (std::size_t i = 0; i < bucket_block_size; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::int32_t i = 0; i < gmd_shape.record_data_size; ++i) out.push_back(static_cast<std::uint8_t>('a' + i % 26));
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

void WriteFile(const std::string& path, const ByteVector& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

ByteVector ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return ByteVector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace zarc::forge
