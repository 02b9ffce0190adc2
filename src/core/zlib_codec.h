// The zlib codec of archive entries (RFC 1950 streams, default level, window bits 15).
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace zarc {

// Inflates the zlib stream at source's position into dest at its position, then puts dest's
// position at 0. Returns the number of inflated bytes. A stream that ends early yields what
// was inflated; bytes after the end marker are ignored. On a zlib error dest is untouched and
// the error carries zlib's text ("data error", ...).
std::int64_t DecompressStream(TStream& source, TMemoryStream& dest);

// Deflates the whole of source into dest at its position, leaving dest's position after the
// written bytes. Returns the length of the zlib stream.
std::int64_t CompressStream(TStream& source, TMemoryStream& dest);

// zlib's text for a negative return code.
const char* ZlibErrorText(int code);

}  // namespace zarc
