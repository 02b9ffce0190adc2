// Builders of ARC archives and GMD files for the tests, the sample and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarc::forge {

using ByteVector = std::vector<std::uint8_t>;

ByteVector ToBytes(std::string_view text);
void PutLe16(ByteVector& out, std::uint16_t value);
void PutLe32(ByteVector& out, std::uint32_t value);
// zlib stream of content, default level (what the tool writes).
ByteVector Deflate(const ByteVector& content);

// One table entry and the bytes stored for it.
struct ArcEntrySpec {
  std::string name;             // written into the 64-byte name field; 64 bytes leave no terminator
  ByteVector stored;                // placed in the data area, in table order
  std::optional<std::int32_t> zsize;   // table value instead of stored.size()
  std::optional<std::int32_t> offset;  // table value instead of the real place
  std::uint32_t type_field = 0;        // bytes 64..67
  std::uint32_t size_field = 0;        // bytes 72..75
};

// An entry holding content, deflated, with the size field shipped archives carry.
ArcEntrySpec Entry(std::string name, const ByteVector& content, std::uint32_t type_field = 0);

struct ArcLayout {
  std::int64_t data_start = -1;               // -1: directly after the table
  std::optional<std::uint16_t> file_count;    // header value instead of the number of entries
  std::uint32_t magic = 0x00435241;
  std::uint16_t version = 7;
};

ByteVector BuildArc(const std::vector<ArcEntrySpec>& entries, const ArcLayout& layout = {});

// The GMD layouts BuildGmd writes: the version and what lies between the name and the record
// data.
enum class GmdFormat {
  k64Bit,            // 0x010302: 32-byte entries, 2048 bytes of buckets
  k32Bit,            // 0x010302: 20-byte entries, 1024 bytes of buckets
  kShortEntries,     // 0x010201: 8-byte entries, no buckets
  kShortHeader,      // 0x010101: a 32-byte header (no eight zero bytes), 8-byte entries
  kShortHeaderBare,  // 0x010101 without entries
};

// A GMD with the given messages (each written as its UTF-8 bytes and a zero byte).
struct GmdSpec {
  std::string name = "msg";
  std::vector<std::string> messages;
  std::int32_t record_count = 0;       // with records: the format's entries, buckets and record data
  std::int32_t record_data_size = 0;
  std::optional<std::int32_t> string_count;  // header value instead of messages.size()
  GmdFormat format = GmdFormat::k64Bit;
  std::optional<std::int32_t> version;  // header value instead of the format's
  bool big_endian = false;              // "\0DMG" and every field big-endian
  int xor_key_pair = -1;                // 0 or 1: the strings encrypted with that key pair
};
ByteVector BuildGmd(const GmdSpec& gmd_shape);

void WriteFile(const std::string& path, const ByteVector& bytes);
ByteVector ReadFile(const std::string& path);

}  // namespace zarc::forge
