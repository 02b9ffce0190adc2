// The benchmark's generated archive, built next to the forge it builds on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive_forge.h"

namespace zarc::forge {

// An archive of entries (1 to 32767) holding about total_bytes of content, message files and
// binary kinds mixed as in a game's archive; the same arguments always give the same bytes.
ByteVector BuildBenchArchive(int entries, std::size_t total_bytes, std::uint64_t seed);

}  // namespace zarc::forge
