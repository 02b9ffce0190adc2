// The zlib baselines the program is measured against, on the same archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarc::bench {

using ByteVector = std::vector<std::uint8_t>;

// What inflating every entry tells of the archive, which the export must match.
struct BaselineResult {
  int entries = 0;
  int gmd_entries = 0;
  std::uint64_t inflated = 0;
  std::int64_t data_start = 0;
  std::size_t archive_size = 0;
};

// The least any exporter must do: read the file and inflate every entry once, on one thread.
// buffer is reused between runs.
BaselineResult InflateAll(const std::string& archive_path, ByteVector& buffer);

// The least any importer must do: deflate every entry once at the default level, on one
// thread. Only the deflation is timed.
double DeflateAllMs(const std::string& archive_path);

// The least an importer that checks every stored entry can do with threads: inflate each
// entry and deflate its content again, entries shared out among the threads.
double InflateDeflateAllMs(const std::string& archive_path, unsigned threads);

}  // namespace zarc::bench
