// ARC v7 layout: the 8-byte header, the table of 80-byte entries, and its reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/stream.h"
#include "platform/platform.h"

namespace zarc {

inline constexpr std::int32_t kArcMagic = 0x00435241;  // "ARC\0"
inline constexpr std::int16_t kArcVersion = 7;
inline constexpr std::int64_t kArcHeaderSize = 8;
inline constexpr std::int64_t kArcEntrySize = 80;
inline constexpr std::int64_t kEntryZSizeField = 68;
inline constexpr std::int64_t kEntrySizeField = 72;
inline constexpr std::int64_t kEntryOffsetField = 76;

// One table entry. Name views the archive's bytes (well-formed UTF-8), so the archive
// stream must outlive the records.
struct TZFiles {
  std::string_view Name;
  std::int32_t ZSize = 0;
  std::int32_t Offset = 0;
};

// Reads the header and the table from the archive stream (positioned at 0) and prints the
// "File Count: " line and an empty line. Returns nothing when magic or version is wrong;
// throws "Range check error" for a negative count, "Stream read error" for a short file and
// the encoding error for a name that is not UTF-8. Afterwards the position is 8 + 80 * count.
std::optional<std::vector<TZFiles>> ReadArcTable(TMemoryStream& archive, platform::TConsole& console);

// A read-only view of the entry's compressed bytes: ZSize bytes at Offset, or the whole
// archive when ZSize is 0 or less. Throws "Stream read error" for a range outside the archive.
TByteView EntryData(const TMemoryStream& archive, const TZFiles& file);

}  // namespace zarc
