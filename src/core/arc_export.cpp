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

namespace {

// The entry's compressed bytes: ZSize bytes at Offset, or the whole archive when ZSize is 0
// or less. Throws "Stream read error" when the range is not inside the archive.
TByteView EntryData(const TMemoryStream& archive, const TZFiles& file) {
  const auto bytes = archive.Contiguous();
  if (file.ZSize <= 0) return TByteView(bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (file.Offset < 0 || file.Offset > size || file.ZSize > size - file.Offset) {
    throw TError(std::string(msg::kStreamRead));
  }
  return TByteView(bytes.subspan(static_cast<std::size_t>(file.Offset), static_cast<std::size_t>(file.ZSize)));
}

}  // namespace

void ExportARC(const std::string& InputFile, const std::string& OutputFolder, platform::TConsole& console) {
  TMemoryStream archive;
  TMemoryStream content;
  archive.LoadFromFile(InputFile);
  console.WriteLine(std::string(msg::kExportingFrom) + std::string(ExtractFileName(InputFile)) + " to " +
                    std::string(ExtractFileName(OutputFolder)) + "...");
  console.WriteLine("");

  const auto files = ReadArcTable(archive, console);
  if (!files) {
    console.WriteLine(msg::kNotValidArc);
    ShowUsage(console);
    return;
  }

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

void ImportARC(const std::string&, const std::string&, platform::TConsole&) {
  throw TError(std::string(msg::kImportUnavailable));
}

}  // namespace zarc
