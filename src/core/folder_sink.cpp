// The folder sink of export.
#include "folder_sink.h"

#include <exception>
#include <optional>

#include "messages.h"
#include "platform.h"

namespace zarc {

// Only a new directory part, or the first call while directory_ is still empty, asks the planner
// again (which refuses links below the output folder) and makes the path. Entries of one folder in
// a row reuse the stored result.
const std::string& FolderSink::EnterFolder(std::string_view directory_part) {
  if (directory_.empty() || directory_part != last_directory_part_) {
    directory_ = planner_.FolderOf(directory_part);
    MakePath(folder_, directory_part);
    last_directory_part_ = directory_part;
  }
  return directory_;
}

void FolderSink::WriteWhole(const std::string& file_name, const EntryKind& kind, const MemoryStream& content,
                            const ConvertedText& converted) {
  ExportFile(kind, content, converted, file_name, console_);
}

void FolderSink::WriteInPieces(const std::string& file_name, const EntryContent& content) {
  // Held in an optional so that a failure to create the file is kept, not thrown. The content is
  // still read in full first, so a damaged entry's inflation error comes before it.
  std::optional<platform::AtomicFileWriter> output;
  std::exception_ptr write_error;
  try {
    output.emplace(file_name, false);
  } catch (...) {
    write_error = std::current_exception();
  }
  // Written in turn with the inflation: a thread of its own for the writes measured slower.
  content.ReadInPieces([&](std::span<const std::uint8_t> piece) {
    // Once a write has failed, the remaining pieces are still inflated but dropped. This also
    // covers a file that was never created, so output is never used empty.
    if (write_error) return;
    try {
      output->Write(piece);
    } catch (...) {
      write_error = std::current_exception();
    }
  });
  // Reached only when ReadInPieces returned, that is, when the whole stream inflated; a kept
  // creation or write error is raised after the line.
  console_.WriteLine(std::string(msg::kExporting) + file_name);
  if (write_error) std::rethrow_exception(write_error);
  output->Commit();
}

}  // namespace zarc
