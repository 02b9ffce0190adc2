// ExportARC: every entry of an archive to its file under the output folder.
//
// Workers read, inflate and convert entries ahead; the calling thread then does each
// entry's visible steps (folders, console line, file) strictly in table order, so output,
// files and the point where an error stops the run are those of one thread working alone.
#include <optional>
#include <string>

#include "arc_table.h"
#include "entry_content.h"
#include "entry_file.h"
#include "entry_plan.h"
#include "entry_steps.h"
#include "error.h"
#include "folder_sink.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"

namespace zarc {

namespace {

// What a worker prepared for one entry.
struct ExportedEntry {
  EntrySteps steps;
  EntryKind kind;
  MemoryStream content;
  ConvertedText converted;
  // Content too large to hold: the commit reads it again, in pieces straight into its file.
  bool large = false;
};

ExportedEntry PrepareEntry(const EntryPlanner& planner, const ByteSource& archive, const ArcTable& table,
                           std::size_t i) {
  ExportedEntry entry;
  std::optional<EntryContent> content;
  if (!entry.steps.Run(EntryStep::kRefuse, [&] {
        planner.RefuseName(i);
        content.emplace(archive, table, i);
      })) {
    return entry;
  }
  if (!entry.steps.Run(EntryStep::kInflate,
                       [&] { entry.large = content->ReadUpTo(entry.content, kLargeContent).over_limit; })) {
    return entry;
  }
  if (!entry.steps.Run(EntryStep::kClassify, [&] { entry.kind = ClassifyContent(entry.content); })) return entry;
  if (entry.large) {
    entry.content = MemoryStream();
    return entry;
  }
  entry.converted = ConvertContent(entry.kind, entry.content);
  if (entry.kind.is_gmd) entry.content = MemoryStream();  // the text is all the commit needs
  return entry;
}

// A large message file read whole and converted on the committing thread, as its text needs
// it; memory that runs out escapes before anything is created for the entry, a damaged stream
// once its folder is made.
void HoldWhole(const EntryContent& content, ExportedEntry& entry) {
  entry.large = false;
  if (!entry.steps.Run(EntryStep::kInflate, [&] { content.ReadUpTo(entry.content, INT64_MAX); })) return;
  entry.converted = ConvertContent(entry.kind, entry.content);
  entry.content = MemoryStream();
}

}  // namespace

bool ExportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, const RunOptions& options) {
  // Both delimiters lead to the same file the announcement names.
  const std::string archive_path = platform::ToNativeDelimiters(InputFile);
  const platform::FileReader archive(archive_path);
  const auto table = OpenArchive(archive,
                                 std::string(msg::kExportingFrom) + std::string(FileNamePart(InputFile)) + " to " +
                                     std::string(FileNamePart(OutputFolder)) + "...",
                                 options.arc_key, console);
  if (!table) return false;

  EntryPlanner planner(*table, OutputFolder, PathUse::kExport);
  planner.RefuseBeforeExport(archive, archive_path);
  FolderSink sink(planner, OutputFolder, console);
  RunInOrder<ExportedEntry>(
      table->files.size(), options.threads,
      [&](std::size_t i) { return PrepareEntry(planner, archive, *table, i); },
      [&](std::size_t i, ExportedEntry& entry) {
        entry.steps.Raise({EntryStep::kRefuse});
        if (entry.large && entry.kind.is_gmd) HoldWhole(EntryContent(archive, *table, i), entry);
        entry.steps.RaiseOutOfMemory(EntryStep::kInflate);
        const std::string& folder = sink.EnterFolder(DirectoryPart(table->files[i].Name));
        // A damaged or cut stream leaves no file.
        entry.steps.Raise({EntryStep::kInflate, EntryStep::kClassify});
        const std::string file_name = planner.FileToWrite(i, entry.kind, folder, archive);
        if (entry.large) return sink.WriteInPieces(file_name, EntryContent(archive, *table, i));
        sink.WriteWhole(file_name, entry.kind, entry.content, entry.converted);
      },
      [](const ExportedEntry& entry) {
        return static_cast<std::size_t>(entry.content.Size()) + entry.converted.text.text.size();
      });

  console.WriteLine(msg::kDone);
  console.WriteLine("");
  return true;
}

}  // namespace zarc
