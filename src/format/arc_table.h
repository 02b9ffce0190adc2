// ARC archives: the header, the table of entries in each layout the games use, and its reading.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arc_cipher.h"
#include "byte_order.h"
#include "byte_source.h"
#include "stream.h"
#include "zlib_codec.h"

namespace zarc {

inline constexpr std::int32_t kArcMagic = 0x00435241;  // "ARC\0"
inline constexpr std::int64_t kArcHeaderSize = 8;
inline constexpr std::int64_t kArcEntrySize = 80;

// The size field's length bits in version 7 (flags in the top 3 bits).
inline constexpr std::uint32_t kSizeFieldLengthBits = 0x1FFFFFFF;

enum class ArcMagic : std::uint8_t {
  kArc,           // "ARC\0", little-endian
  kBigEndianArc,  // "\0CRA": every field big-endian (PS3, Xbox 360)
  kEncryptedArc,  // "ARCC": the table and each entry's data in Blowfish
};

// How an entry's size field holds its content's length.
enum class SizeCoding : std::uint8_t {
  kUnderFlags,  // the low 29 bits, three flag bits above them
  kWhole,       // the whole field
  kOverFlags,   // the bits above three flag bits
};

// The layouts of the games, as rows that detection, reading, the size field and rebuilding
// all consult. Adding a layout is adding a row (and its test rows).

// One row per magic the tool opens ("ARCS", references only, is refused before these).
struct ArcMagicRow {
  std::int32_t magic;  // the first four bytes, read little-endian
  ArcMagic kind;
  TByteOrder order;
  bool sizes_over_flags;  // every size field holds the length above three flag bits
  std::string_view name;  // as the Layout line names it
};
inline constexpr ArcMagicRow kArcMagicRows[] = {
    {kArcMagic, ArcMagic::kArc, TByteOrder::boLittleEndian, false, "ARC"},
    {0x41524300, ArcMagic::kBigEndianArc, TByteOrder::boBigEndian, true, "big-endian ARC"},  // "\0CRA"
    {0x43435241, ArcMagic::kEncryptedArc, TByteOrder::boLittleEndian, false, "ARCC"},        // "ARCC"
};

// One row per version the games use.
struct ArcVersionRow {
  std::uint16_t version;
  std::int64_t header_size;             // 12 where one more word follows the count (3DS)
  std::array<std::int64_t, 3> strides;  // the entry sizes to try, in order; 0 ends them
  SizeCoding size_coding;               // unless the magic's row says otherwise
};
inline constexpr ArcVersionRow kArcVersionRows[] = {
    {4, kArcHeaderSize, {kArcEntrySize, 144, 0}, SizeCoding::kWhole},
    {7, kArcHeaderSize, {kArcEntrySize, 144, 0}, SizeCoding::kUnderFlags},
    {8, kArcHeaderSize, {kArcEntrySize, 144, 0}, SizeCoding::kUnderFlags},
    {9, kArcHeaderSize, {kArcEntrySize, 84, 144}, SizeCoding::kUnderFlags},
    {0x10, 12, {kArcEntrySize, 144, 0}, SizeCoding::kUnderFlags},
    {0x11, 12, {kArcEntrySize, 144, 0}, SizeCoding::kUnderFlags},
    {0x13, 12, {kArcEntrySize, 144, 0}, SizeCoding::kUnderFlags},
};

// One row per entry size: where its name field ends. The packed size, the size field and the
// offset follow the name in that order, the offset always last.
struct ArcEntryRow {
  std::int64_t entry_size;
  std::int64_t name_size;
};
inline constexpr ArcEntryRow kArcEntryRows[] = {
    {kArcEntrySize, 64},
    {84, 64},  // one more word before the offset
    {144, 128},
};

// How an archive lays out its header, its table and its entries' size fields. The default is
// little-endian version 7 with 80-byte entries.
struct ArcLayout {
  ArcMagic magic = ArcMagic::kArc;
  std::uint16_t version = 7;
  std::int64_t header_size = kArcHeaderSize;  // 12 in the 3DS versions: one more word
  std::int64_t entry_size = kArcEntrySize;    // 80; 84 with a word before the offset; 144
  SizeCoding size_coding = SizeCoding::kUnderFlags;
  std::string key_origin;  // what the key of an ARCC archive is

  const ArcMagicRow& MagicRow() const;
  TByteOrder Order() const { return MagicRow().order; }
  std::int64_t NameSize() const;
  std::int64_t TypeHashField() const { return NameSize(); }
  std::int64_t ZSizeField() const { return NameSize() + 4; }
  std::int64_t SizeFieldAt() const { return NameSize() + 8; }
  std::int64_t OffsetField() const { return entry_size - 4; }
  std::int64_t EntryAt(std::size_t i) const { return header_size + entry_size * static_cast<std::int64_t>(i); }

  // The content length a size field holds, and the field holding another length with the
  // rest of its bits kept, as size_coding says.
  std::int64_t ContentLength(std::uint32_t size_field) const;
  std::uint32_t WithContentLength(std::uint32_t size_field, std::int64_t length) const;
  std::int64_t LongestContent() const;

  // Version 7, little-endian, 80-byte entries, not encrypted.
  bool IsPlainVersion7() const;
  // The zlib window an entry is deflated with again: the one its source stream declares,
  // since some consoles inflate with smaller windows; plain version 7 takes zlib's largest.
  int RebuildWindowBits(int source_window_bits) const;
  // What the "Layout: " line says of it.
  std::string Describe() const;
};

// One table entry. Name views ArcTable::head and is well-formed UTF-8.
struct TZFiles {
  std::string_view Name;
  std::uint32_t TypeHash = 0;  // the resource type's hash, after the name
  std::int32_t ZSize = 0;
  std::int32_t Offset = 0;
  // Stored uncompressed: the packed size is the content's length (padded to whole cipher
  // blocks in an encrypted archive) and the data is no zlib stream that gives that length.
  bool Stored = false;
  std::int64_t StoredLength = 0;  // the content's length when stored
  // The window of the entry's zlib stream, which a rebuild keeps outside plain version 7.
  std::uint8_t WindowBits = 15;
};

struct ArcTable {
  ArcLayout layout;
  // The header's entry count, which may be negative.
  std::int16_t FileCount = 0;
  // The archive's first bytes: header and table (decrypted), and further where a name runs
  // on past the table to the next zero byte.
  std::vector<std::uint8_t> head;
  std::vector<TZFiles> files;
  // The key of an encrypted archive.
  std::shared_ptr<const ArcCipher> cipher;
};

// The header and the layout, the first half of reading a table: tells the layout from the
// archive's bytes, trying key (a key the user gave) before the games' own for an encrypted
// archive. Prints nothing: its FileCount and layout are for the caller to show. Returns
// nothing when magic or version is wrong; throws for a reference archive, an encrypted one no
// key opens and a key of a wrong length. A negative count is returned as it is, undetected.
std::optional<ArcTable> ReadArcLayout(const ByteSource& archive, const std::optional<std::string>& key);

// The second half: the entries' names and fields. Throws "Range check error" for a negative
// count, "Stream read error" for a short file and the encoding error for a name that is not
// UTF-8.
void ReadArcEntries(const ByteSource& archive, ArcTable& table);

// Both halves at once.
std::optional<ArcTable> ReadArcTable(const ByteSource& archive, const std::optional<std::string>& key);

// The size field of entry i: the content's length and flags in shipped archives; other tools
// may put anything there.
std::uint32_t SizeField(const ArcTable& table, std::size_t i);

// The entry's bytes as the archive holds them: ZSize bytes at Offset, none for an empty stored
// entry, or the whole archive when ZSize is 0 or less otherwise. Throws "Stream read error" for a range outside the archive.
RangeStream EntryData(const ByteSource& archive, const TZFiles& file);

// The entry's packed bytes, decrypted where the archive is encrypted; of a stored entry, its
// content without the padding.
class EntryStream final : public Stream {
 public:
  EntryStream(const ByteSource& archive, const ArcTable& table, const TZFiles& file);
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Size() const override { return size_; }
  std::span<const std::uint8_t> Contiguous() const override {
    const auto whole = range_.Contiguous();
    return cipher_ || whole.empty() ? std::span<const std::uint8_t>() : whole.first(static_cast<std::size_t>(size_));
  }

 private:
  RangeStream range_;
  std::int64_t size_;
  const ArcCipher* cipher_;
  std::vector<std::uint8_t> pending_;  // decrypted bytes from pending_begin_ on
  std::int64_t pending_begin_ = 0;
};

// An entry's content piece by piece: inflated, or as it is when stored.
class ContentReader {
 public:
  ContentReader(Stream& data, bool stored);
  // Fills buffer with the next content bytes; fewer only at the content's end.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // True once the whole content came: a stored entry's always, a stream's at its end marker.
  bool Complete() const;

 private:
  Stream& data_;
  std::optional<InflateReader> inflater_;
};

// InflateUpTo for an entry, stored or not.
InflateOutcome ReadContentUpTo(Stream& data, bool stored, MemoryStream& dest, std::int64_t expected_size,
                               std::int64_t limit);

// The table of entries first to last, in the archive's layout, with each entry's packed size,
// size field and offset set from files and size_fields, encrypted where the archive is. Handed
// to write in pieces, each with its offset in the archive.
template <class Write>
void WriteTable(const ArcTable& table, const std::vector<std::uint32_t>& size_fields, Write&& write);

template <class Write>
void WriteTable(const ArcTable& table, const std::vector<std::uint32_t>& size_fields, Write&& write) {
  // In pieces, since a table of 32,767 entries would otherwise be held twice; a piece is a
  // whole number of cipher blocks.
  constexpr std::size_t kEntriesPerPiece = 1024;
  const ArcLayout& layout = table.layout;
  const TByteOrder order = layout.Order();
  std::vector<std::uint8_t> piece;
  for (std::size_t first = 0; first < table.files.size(); first += kEntriesPerPiece) {
    const std::size_t last = std::min(table.files.size(), first + kEntriesPerPiece);
    const auto* begin = table.head.data() + layout.EntryAt(first);
    piece.assign(begin, begin + layout.entry_size * static_cast<std::int64_t>(last - first));
    for (std::size_t i = first; i < last; ++i) {
      const auto entry = static_cast<std::size_t>(layout.entry_size) * (i - first);
      WriteField(std::span(piece), entry + layout.ZSizeField(), table.files[i].ZSize, order);
      WriteField(std::span(piece), entry + layout.SizeFieldAt(), size_fields[i], order);
      WriteField(std::span(piece), entry + layout.OffsetField(), table.files[i].Offset, order);
    }
    if (table.cipher) table.cipher->Encrypt(piece);
    write(layout.EntryAt(first), std::span<const std::uint8_t>(piece));
  }
}

}  // namespace zarc
