// The zlib codec of archive entries (RFC 1950 streams, default level, window bits 15).
#pragma once

#include <cstdint>
#include <exception>

#include "stream.h"

namespace zarc {

// Inflates the zlib stream at source's position into dest at its position, then puts dest's
// position at 0. Returns the number of inflated bytes. A stream that ends early yields what
// was inflated; bytes after the end marker are ignored. On a zlib error dest is untouched and
// the error carries zlib's text ("data error", ...). expected_size, the length the archive
// claims for the content, only sizes the memory: a true claim inflates in one step.
std::int64_t DecompressStream(Stream& source, MemoryStream& dest, std::int64_t expected_size = 0);

// Deflates the whole of source into dest at its position, leaving dest's position after the
// written bytes. Returns the length of the zlib stream.
std::int64_t CompressStream(Stream& source, MemoryStream& dest);

// zlib's text for a negative return code.
const char* ZlibErrorText(int code);

// True when error is a failure to get memory: the C++ library's, or zlib's.
bool IsOutOfMemory(const std::exception_ptr& error);

}  // namespace zarc
