// The benchmark's generated archives, built next to the forge they build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_forge.h"

namespace zarc::forge {

// An archive of entries (1 to 32767) holding about total_bytes of content, message files and
// binary kinds mixed as in a game's archive; the same arguments always give the same bytes.
ByteVector BuildBenchArchive(int entries, std::size_t total_bytes, std::uint64_t seed);

// What the one entry of a big-entry archive holds: bytes zlib cannot shrink, or lines of
// dialogue that deflate to about a third.
enum class BigContent { kRandom, kText };

// Writes to path an archive of one entry of content_bytes, its data at 0x8000. Content and
// zlib stream are made and written a piece at a time, so memory stays small at any size; the
// same arguments always give the same bytes. Throws when the entry's data would not fit the
// table's signed 32-bit fields.
void WriteBigEntryArchive(const std::string& path, std::uint64_t content_bytes, BigContent content,
                          std::uint64_t seed);

}  // namespace zarc::forge
