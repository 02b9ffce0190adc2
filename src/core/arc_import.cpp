// ImportARC and UpdateARC: the archive rebuilt from the edited folder, written beside it as
// <archive>.NEW.
//
// Workers inflate, replace and pack entries ahead; the calling thread prints and appends each
// entry strictly in table order through the archive sink. Content too large to hold is
// streamed by the calling thread in pieces while the workers go on ahead. An update keeps the
// stored bytes of every unedited entry, by the sink's rule.
#include <optional>
#include <string>

#include "arc_table.h"
#include "archive_sink.h"
#include "entry_content.h"
#include "entry_file.h"
#include "entry_plan.h"
#include "entry_steps.h"
#include "error.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "thread_cache.h"

namespace zarc {

namespace {

// What a worker prepared for one entry.
struct ImportedEntry {
  EntrySteps steps;
  std::string announced;  // the entry file found for it, if any
  std::int64_t stored_length = 0;
  std::int64_t new_length = 0;
  MemoryStream packed;
  // The entry's stored bytes go into the new archive as they are (the update rule held).
  bool keep_stored = false;
  // Content too large to hold, left to the commit, which streams it: the stored content, or
  // the entry file announced.
  enum class Large : std::uint8_t { kNone, kStored, kFile } large = Large::kNone;
};

struct ContentBuffers {
  MemoryStream stored;       // inflated from the archive
  MemoryStream replacement;  // read or rebuilt from the entry file
};

ImportedEntry PrepareEntry(const EntryPlanner& planner, const ArchiveSink& sink, const ByteSource& archive,
                           const ArcTable& table, std::size_t i) {
  ImportedEntry entry;
  // Each thread keeps the memory of its stored and new content from entry to entry: fresh
  // buffers fault in every page anew, which cost a run on two cores a tenth of its time and
  // more. Only the packed bytes leave the thread.
  ContentBuffers& buffers = ThreadCached<ContentBuffers>();
  MemoryStream& stored = buffers.stored;
  stored.Clear();
  std::optional<EntryContent> content;
  if (!entry.steps.Run(EntryStep::kRefuse, [&] {
        planner.RefuseName(i);
        content.emplace(archive, table, i);
      })) {
    return entry;
  }
  InflateOutcome inflated;
  if (!entry.steps.Run(EntryStep::kInflate, [&] { inflated = content->ReadUpTo(stored, kLargeContent); })) {
    return entry;
  }
  entry.stored_length = stored.Size();

  // Without an entry file the stored content is the new content, packed as it is.
  MemoryStream& replacement = buffers.replacement;
  replacement.Clear();
  MemoryStream* new_content = &stored;
  EntryKind kind;
  std::optional<std::string> entry_file;
  if (!entry.steps.Run(EntryStep::kClassify, [&] {
        kind = ClassifyContent(stored);
        entry_file = planner.FileToRead(i, kind);
      })) {
    return entry;
  }
  if (entry_file) entry.announced = *entry_file;
  if (inflated.over_limit && !(entry_file && kind.is_gmd)) {
    entry.large = entry_file ? ImportedEntry::Large::kFile : ImportedEntry::Large::kStored;
    return entry;
  }
  if (entry_file) {
    new_content = &replacement;
    // A message file is rebuilt from its stored content, held whole.
    if (inflated.over_limit && !entry.steps.Run(EntryStep::kInflate, [&] {
          stored.Clear();
          inflated = content->ReadUpTo(stored, INT64_MAX);
          entry.stored_length = stored.Size();
        })) {
      return entry;
    }
    bool held = false;
    if (!entry.steps.Run(EntryStep::kLoadFile,
                         [&] { held = LoadEntryFile(kind, stored, replacement, *entry_file).has_value(); })) {
      return entry;
    }
    if (!held) {
      entry.large = ImportedEntry::Large::kFile;
      return entry;
    }
  }
  entry.new_length = new_content->Size();
  if (sink.MayKeepStoredBytes() &&
      sink.KeepsStoredBytes({entry.stored_length, inflated.complete}, new_content->Bytes() == stored.Bytes())) {
    entry.keep_stored = true;
    return entry;
  }
  entry.steps.Run(EntryStep::kCompress, [&] { PackContent(*new_content, entry.packed, table, table.files[i]); });
  return entry;
}

void CommitEntry(ArchiveSink& sink, std::size_t i, const ImportedEntry& entry) {
  entry.steps.Raise({EntryStep::kRefuse});
  entry.steps.Raise({EntryStep::kInflate, EntryStep::kClassify});
  if (entry.large == ImportedEntry::Large::kStored) return sink.AppendLargeStored(i);
  if (entry.large == ImportedEntry::Large::kFile) return sink.AppendLargeFile(i, entry.announced);
  if (!entry.announced.empty()) sink.Announce(entry.announced);
  // The file's failure before the packing's.
  entry.steps.Raise({EntryStep::kLoadFile, EntryStep::kCompress});
  if (entry.keep_stored) return sink.KeepStored(i, entry.stored_length);
  sink.Append(i, entry.packed, entry.stored_length, entry.new_length);
}

bool RebuildARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
                const RunOptions& options, RebuildMode mode) {
  // Both delimiters lead to the same file the announcement names.
  const platform::FileReader archive(platform::ToNativeDelimiters(InputFile));
  auto table = OpenArchive(archive,
                           std::string(msg::kImportingFrom) + std::string(FileNamePart(OutputFolder)) + " to " +
                               std::string(FileNamePart(InputFile)) + "...",
                           options.arc_key, console);
  if (!table) return false;
  const std::vector<TZFiles>& files = table->files;

  // The prefix: header, table and whatever lies before the first entry's data.
  const std::int64_t table_end = table->layout.EntryAt(files.size());
  const std::int64_t prefix = files.empty() ? table->layout.header_size : files.front().Offset;
  if (prefix < table_end) throw Error(ErrorKind::kFirstOffsetInsideTable, {std::to_string(prefix)});
  if (prefix > archive.Size()) throw Error(ErrorKind::kStreamRead);
  // A mistyped folder would otherwise give the archive back unchanged, as if all went well.
  platform::RequireFolder(platform::ToLookupDelimiters(OutputFolder));

  EntryPlanner planner(*table, OutputFolder, PathUse::kImport);
  planner.NameFilesApart(archive);
  ArchiveSink sink(archive, *table, platform::ToNativeDelimiters(InputFile) + std::string(msg::kNewSuffix), prefix,
                   console, options.threads, mode, options.arc_key);
  RunInOrder<ImportedEntry>(
      files.size(), options.threads, [&](std::size_t i) { return PrepareEntry(planner, sink, archive, *table, i); },
      [&](std::size_t i, ImportedEntry& entry) { CommitEntry(sink, i, entry); },
      [](const ImportedEntry& entry) { return static_cast<std::size_t>(entry.packed.Size()); });
  sink.Finish();
  console.WriteLine(msg::kDone);
  console.WriteLine("");
  return true;
}

}  // namespace

bool ImportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
               const RunOptions& options) {
  return RebuildARC(InputFile, OutputFolder, console, options, RebuildMode::kImport);
}

bool UpdateARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
               const RunOptions& options) {
  return RebuildARC(InputFile, OutputFolder, console, options, RebuildMode::kUpdate);
}

}  // namespace zarc
