// ARC v7 layout: the 8-byte header, the table of 80-byte entries, and its reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "byte_source.h"
#include "console.h"
#include "stream.h"

namespace zarc {

inline constexpr std::int32_t kArcMagic = 0x00435241;  // "ARC\0"
inline constexpr std::int16_t kArcVersion = 7;
inline constexpr std::int64_t kArcHeaderSize = 8;
inline constexpr std::int64_t kArcEntrySize = 80;
inline constexpr std::int64_t kEntryZSizeField = 68;
inline constexpr std::int64_t kEntrySizeField = 72;
inline constexpr std::int64_t kEntryOffsetField = 76;
inline constexpr TByteOrder kArcByteOrder = TByteOrder::boLittleEndian;

// Where a field of entry i lies in the archive.
constexpr std::int64_t EntryFieldOffset(std::size_t i, std::int64_t field) {
  return kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(i) + field;
}

// One table entry. Name views ArcTable::head and is well-formed UTF-8.
struct TZFiles {
  std::string_view Name;
  std::int32_t ZSize = 0;
  std::int32_t Offset = 0;
};

struct ArcTable {
  // The archive's first bytes: header and table, and further where a name runs on past the
  // table to the next zero byte.
  std::vector<std::uint8_t> head;
  std::vector<TZFiles> files;
};

// Reads the header and the table and prints the "File Count: " line and an empty line.
// Returns nothing when magic or version is wrong; throws "Range check error" for a negative
// count, "Stream read error" for a short file and the encoding error for a name that is not
// UTF-8.
std::optional<ArcTable> ReadArcTable(const ByteSource& archive, Console& console);

// The field at entry offset 72 of entry i: the content's length in its low 29 bits (and flags
// above) in shipped archives; other tools may put anything there.
inline constexpr std::uint32_t kSizeFieldLengthBits = 0x1FFFFFFF;
std::uint32_t SizeField(const ArcTable& table, std::size_t i);

// Names refused before anything is created or read for their entry.
enum class NameCheck : std::uint8_t { kSafe, kLeavesFolder, kHoldsControl };

// For every entry, in table order, whether its name is refused and why.
std::vector<NameCheck> CheckEntryNames(const std::vector<TZFiles>& files);

// Throws the error of a refused name (control characters shown escaped); nothing for kSafe.
void RefuseName(std::string_view name, NameCheck check);

// The entry's compressed bytes: ZSize bytes at Offset, or the whole archive when ZSize is 0
// or less. Throws "Stream read error" for a range outside the archive.
RangeStream EntryData(const ByteSource& archive, const TZFiles& file);

}  // namespace zarc
