// The archive sink: where import and update write the new archive. Entries are appended in
// table order to a temporary file beside the archive, the table is patched at the end and the
// file renamed into place as <archive>.NEW. A failure to create or write the temporary file is
// reported where a single in-memory pass would see it: when the archive is saved.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arc_table.h"
#include "console.h"
#include "entry_content.h"
#include "platform.h"
#include "stream.h"

namespace zarc {

enum class RebuildMode : std::uint8_t {
  kImport,  // every entry packed again from its file or its stored content
  kUpdate,  // unedited entries keep their stored bytes
};

// The entry's new content as the archive holds it: deflated, or as it is when the entry is
// stored; encrypted in an encrypted archive. Run by the workers.
void PackContent(MemoryStream& content, MemoryStream& packed, const ArcTable& table, const TZFiles& file);

class ArchiveSink {
 public:
  // The new archive at new_path, begun with the source's first prefix bytes (header, table and
  // whatever lies before the first entry's data). table's entries are patched as they are
  // placed; both must outlive the sink. key is the one the source was opened with.
  ArchiveSink(const ByteSource& archive, ArcTable& table, const std::string& new_path, std::int64_t prefix,
              Console& console, unsigned threads, RebuildMode mode, std::optional<std::string> key);
  ~ArchiveSink();
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;

  // The rule of update mode, and the only one: an entry keeps its stored bytes, copied as they
  // are, when its stored stream is whole and what its entry file gives back is exactly the
  // stored content (an entry without a file gives it back). An import keeps none.
  bool KeepsStoredBytes(const ContentRun& stored, bool file_gives_back_stored) const {
    return mode_ == RebuildMode::kUpdate && stored.complete && file_gives_back_stored;
  }
  // False when KeepsStoredBytes holds for no entry, so that an import compares nothing.
  bool MayKeepStoredBytes() const { return mode_ == RebuildMode::kUpdate; }

  // Prints "Importing <file>".
  void Announce(const std::string& file);

  // Entry i's new bytes, packed by a worker.
  void Append(std::size_t i, const MemoryStream& packed, std::int64_t stored_length, std::int64_t new_length);
  // Entry i's stored bytes, copied as they are.
  void KeepStored(std::size_t i, std::int64_t stored_length);

  // Content too large to hold, streamed by the committing thread while the workers go on:
  // entry i without an entry file, its stored content packed again (or kept by the rule);
  // entry i with its entry file, announced, whose bytes are packed (or kept by the rule; an
  // update compares the file with the stored content first, both in pieces).
  void AppendLargeStored(std::size_t i);
  void AppendLargeFile(std::size_t i, const std::string& file);

  // The table as the source holds it, with each entry's packed size, size field and offset
  // patched; then, once the new archive reads back in the source's layout with the entries
  // written (else "The rebuilt archive would not read back ..."), the file renamed into place.
  void Finish();

 private:
  class Output;
  class Packer;

  void Place(std::size_t i, std::int64_t offset, std::int64_t packed, std::int64_t stored_length,
             std::int64_t new_length);
  Packer PackOnto(std::size_t i);
  std::int64_t PackFile(const std::string& path, Packer& packer, std::exception_ptr& error);

  const ByteSource& archive_;
  ArcTable& table_;
  Console& console_;
  unsigned threads_;
  RebuildMode mode_;
  std::optional<std::string> key_;
  std::unique_ptr<Output> output_;
  std::vector<std::uint32_t> size_fields_;
};

}  // namespace zarc
