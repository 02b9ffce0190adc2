// ExportARC: every entry of an archive to its file under the output folder.
#include <exception>

#include "core/arc_table.h"
#include "core/entry_file.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/operation.h"
#include "core/utils.h"
#include "core/zlib_codec.h"

namespace zarc {

void ExportARC(const std::string& InputFile, const std::string& OutputFolder, platform::TConsole& console) {
  TMemoryStream archive;
  TMemoryStream content;
  const auto files = OpenArchive(archive, InputFile,
                                 std::string(msg::kExportingFrom) + std::string(ExtractFileName(InputFile)) + " to " +
                                     std::string(ExtractFileName(OutputFolder)) + "...",
                                 console);
  if (!files) return;

  for (const TZFiles& file : *files) {
    if (EntryNameLeavesFolder(file.Name)) throw TError(msg::EntryLeavesFolder(file.Name));
    content.Clear();
    TByteView chunk = EntryData(archive, file);

    // The entry's file is attempted even when inflating failed; an error of that step
    // then takes the place of the inflate error.
    std::exception_ptr inflate_error;
    try {
      DecompressStream(chunk, content);
    } catch (...) {
      inflate_error = std::current_exception();
    }
    const std::string path = MakePath(OutputFolder, ExtractFilePath(file.Name)) + std::string(ExtractFileName(file.Name));
    ExportFile(content, path, console);
    if (inflate_error) std::rethrow_exception(inflate_error);
  }

  console.WriteLine(msg::kDone);
  console.WriteLine("");
}

}  // namespace zarc
