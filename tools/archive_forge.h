// Builders of ARC archives and GMD files for the tests, the sample and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarc::forge {

using ByteVector = std::vector<std::uint8_t>;

// Archive magics as read little-endian: "ARC\0", "ARCC" (Blowfish), "ARCS" (references only).
inline constexpr std::uint32_t kArcMagic = 0x00435241;
inline constexpr std::uint32_t kArccMagic = 0x43435241;
inline constexpr std::uint32_t kArcsMagic = 0x53435241;

// The fields of an 80-byte entry after its 64-byte name, and where one lies in entry i of a
// plain version 7 archive (8-byte header).
inline constexpr std::int64_t kEntryZSizeField = 68;
inline constexpr std::int64_t kEntrySizeField = 72;
inline constexpr std::int64_t kEntryOffsetField = 76;
constexpr std::int64_t EntryFieldOffset(std::size_t i, std::int64_t field) {
  return 8 + 80 * static_cast<std::int64_t>(i) + field;
}

ByteVector ToBytes(std::string_view text);
void PutLe16(ByteVector& out, std::uint16_t value);
void PutLe32(ByteVector& out, std::uint32_t value);
// zlib stream of content, default level (what the tool writes).
ByteVector Deflate(const ByteVector& content);

// A zlib stream with one stored (uncompressed) block, 78 01 01 first: every prefix of it
// inflates to a known prefix of content, which a compressed block does not promise.
ByteVector StoredZlib(const ByteVector& content);

// One table entry and the bytes stored for it.
struct ArcEntrySpec {
  std::string name;             // written into the name field; a name as long as the field has no terminator
  ByteVector stored;                // placed in the data area, in table order
  std::optional<std::int32_t> zsize;   // table value instead of stored.size()
  std::optional<std::int32_t> offset;  // table value instead of the real place
  std::uint32_t type_field = 0;        // after the name (bytes 64..67 of an 80-byte entry)
  std::uint32_t size_field = 0;        // after the packed size (bytes 72..75 of an 80-byte entry)
  std::uint32_t extra_field = 0;       // between size field and offset; only in 84-byte entries
};

// An entry holding content, deflated, with the size field shipped archives carry.
ArcEntrySpec Entry(std::string name, const ByteVector& content, std::uint32_t type_field = 0);

struct ArcLayout {
  std::int64_t data_start = -1;               // -1: directly after the table
  std::optional<std::uint16_t> file_count;    // header value instead of the number of entries
  std::uint32_t magic = kArcMagic;
  std::uint16_t version = 7;
  // Header and every entry field big-endian: "ARC\0" then begins "\0CRA".
  bool big_endian = false;
  // 80: 64-byte name; 144: 128-byte name; 84: 64-byte name and the extra field.
  std::int64_t entry_size = 80;
  // After the count in the 12-byte header of versions 0x10, 0x11 and 0x13.
  std::uint32_t header_word = 0;
  // Blowfish key: the table is encrypted, and each entry's stored bytes on their own after
  // zero bytes pad them to whole blocks (the padded length is the packed size).
  std::optional<ByteVector> key;
};

// 12 for the versions whose header holds a word after the count, else 8.
std::int64_t ArcHeaderSize(const ArcLayout& layout);

// The size field of content_size bytes as the layout encodes it: flags (top three bits) over
// the size for little-endian archives but version 4 (the plain size), the size shifted over
// the low three bits of flags for big-endian ones.
std::uint32_t SizeFieldFor(const ArcLayout& layout, std::size_t content_size, std::uint32_t flags);

// An entry of the layout holding content deflated at zlib's default level with that window.
ArcEntrySpec EntryFor(const ArcLayout& layout, std::string name, const ByteVector& content, std::uint32_t flags,
                      std::uint32_t type_field = 0, int window_bits = 15);
// An entry of the layout holding content stored as it is (packed size == size).
ArcEntrySpec StoredEntryFor(const ArcLayout& layout, std::string name, const ByteVector& content, std::uint32_t flags,
                            std::uint32_t type_field = 0);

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
