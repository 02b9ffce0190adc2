// ExportARC: every entry of an archive to its file under the output folder.
//
// Workers read, inflate and convert entries ahead; the calling thread then does each
// entry's visible steps (folders, console line, file) strictly in table order, so output,
// files and the point where an error stops the run are those of one thread working alone.
#include <exception>

#include "arc_table.h"
#include "entry_file.h"
#include "error.h"
#include "gmd.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "utils.h"
#include "zlib_codec.h"

namespace zarc {

namespace {

// What a worker prepared for one entry, with each step's error kept for the commit.
struct ExportedEntry {
  std::exception_ptr refused;        // before anything is created: name or data range
  std::exception_ptr inflate_error;  // replaced by any later error of the entry
  std::exception_ptr classify_error;
  EntryKind kind;
  MemoryStream content;
  ConvertedText converted;
};

ExportedEntry PrepareEntry(const ByteSource& archive, const TZFiles& file, std::uint32_t size_field,
                            bool leaves) {
  ExportedEntry entry;
  try {
    if (leaves) throw Error(msg::EntryLeavesFolder(file.Name));
    RangeStream data = EntryData(archive, file);
    try {
      DecompressStream(data, entry.content, size_field & kSizeFieldLengthBits);
    } catch (...) {
      entry.inflate_error = std::current_exception();
    }
  } catch (...) {
    entry.refused = std::current_exception();
    return entry;
  }
  try {
    entry.kind = ClassifyContent(entry.content);
  } catch (...) {
    entry.classify_error = std::current_exception();
    return entry;
  }
  entry.converted = ConvertContent(entry.kind, entry.content);
  if (entry.kind.is_gmd) entry.content = MemoryStream();  // the text is all the commit needs
  return entry;
}

}  // namespace

void ExportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, unsigned threads) {
  // Both delimiters lead to the same file the announcement names.
  const platform::FileReader archive(platform::ToNativeDelimiters(InputFile));
  const auto table = OpenArchive(archive,
                                 std::string(msg::kExportingFrom) + std::string(FileNamePart(InputFile)) + " to " +
                                     std::string(FileNamePart(OutputFolder)) + "...",
                                 console);
  if (!table) return;
  const std::vector<TZFiles>& files = table->files;

  // Entries of one folder follow each other; their folders exist after the first.
  std::string_view last_directory_part;
  bool made_directory = false;
  const std::vector<bool> leaving = EntriesLeavingFolder(files);
  RunInOrder<ExportedEntry>(
      files.size(), threads,
      [&](std::size_t i) { return PrepareEntry(archive, files[i], SizeField(*table, i), leaving[i]); },
      [&](std::size_t i, ExportedEntry& entry) {
        if (entry.refused) std::rethrow_exception(entry.refused);
        const std::string_view directory_part = DirectoryPart(files[i].Name);
        if (!made_directory || directory_part != last_directory_part) {
          MakePath(OutputFolder, directory_part);
          last_directory_part = directory_part;
          made_directory = true;
        }
        if (entry.classify_error) std::rethrow_exception(entry.classify_error);
        ExportFile(entry.kind, entry.content, entry.converted, EntryPath(OutputFolder, files[i].Name, PathUse::kExport),
                   console);
        if (entry.inflate_error) std::rethrow_exception(entry.inflate_error);
      },
      [](const ExportedEntry& entry) {
        return static_cast<std::size_t>(entry.content.Size()) + entry.converted.text.text.size();
      });

  console.WriteLine(msg::kDone);
  console.WriteLine("");
}

}  // namespace zarc
