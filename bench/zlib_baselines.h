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
  std::size_t largest = 0;  // content length of the largest entry
  std::int64_t data_start = 0;
  std::size_t archive_size = 0;
};

// The least any exporter must do: read the file and inflate every entry once, on one thread.
// buffer grows to hold the largest entry; one already that large spares the run its growth.
BaselineResult InflateAll(const std::string& archive_path, ByteVector& buffer);

// The least any importer must do: deflate every entry once at the default level, on one
// thread. Only the deflation is timed.
double DeflateAllMs(const std::string& archive_path);

// The least an importer that checks every stored entry can do with threads: inflate each
// entry and deflate its content again, entries shared out among the threads.
double InflateDeflateAllMs(const std::string& archive_path, unsigned threads);

// What the update row needs of an archive's entries, in table order.
struct StoredEntry {
  std::string name;  // as the table holds it, folders split by backslashes
  std::string head;  // the content's first four bytes, fewer for shorter content
};

// The archive's entries; throws unless their data follows the table in table order without
// gaps, as the generator writes it and as an update that keeps every entry gives it back.
std::vector<StoredEntry> ReadEntries(const std::string& archive_path);

// Writes the update row's copy of the packed archive: message files break lines with CR LF
// only, as their exported text gives them back, so that an unedited folder gives back every
// entry; and the restored entries are stored as zlib's fastest level stores them, in stored
// bytes that no import writes, which only an update that keeps stored bytes gives back.
void WriteUpdateArchive(const std::string& archive_path, const std::string& copy_path,
                        const std::vector<std::size_t>& restored);

// The entries, in table order, whose stored bytes differ between two archives; throws unless
// both have as many entries.
std::vector<std::size_t> ChangedEntries(const std::string& before_path, const std::string& after_path);

// The content of each entry named by its index.
std::vector<ByteVector> EntryContents(const std::string& archive_path, const std::vector<std::size_t>& indices);

}  // namespace zarc::bench
