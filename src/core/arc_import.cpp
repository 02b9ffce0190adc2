// ImportARC: the archive rebuilt from the edited folder, written beside it as <archive>.NEW.
#include <exception>

#include "core/arc_table.h"
#include "core/entry_file.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/operation.h"
#include "core/stream_helper.h"
#include "core/utils.h"
#include "core/zlib_codec.h"

namespace zarc {

namespace {

// The 4 bytes at entry offset 72 hold the content length in their low 29 bits (and flags
// above) in shipped archives, and readers size buffers by it. Where it matches the stored
// content it follows the new content; anything else is kept as it is.
std::uint32_t KeepSizeFieldTrue(std::uint32_t field, std::int64_t stored_length, std::int64_t new_length) {
  constexpr std::uint32_t kLengthBits = 0x1FFFFFFF;
  if (static_cast<std::int64_t>(field & kLengthBits) != stored_length) return field;
  return (field & ~kLengthBits) | (static_cast<std::uint32_t>(new_length) & kLengthBits);
}

}  // namespace

void ImportARC(const std::string& InputFile, const std::string& OutputFolder, platform::TConsole& console) {
  TMemoryStream archive;
  TMemoryStream output;
  TMemoryStream chunk;
  TMemoryStream stored;
  auto files = OpenArchive(archive, InputFile,
                           std::string(msg::kImportingFrom) + std::string(ExtractFileName(OutputFolder)) + " to " +
                               std::string(ExtractFileName(InputFile)) + "...",
                           console);
  if (!files) return;

  // The prefix: header, table and whatever lies before the first entry's data.
  const auto count = static_cast<std::int64_t>(files->size());
  const std::int64_t prefix = count == 0 ? kArcHeaderSize : files->front().Offset;
  if (prefix < kArcHeaderSize + kArcEntrySize * count) throw TError(msg::FirstOffsetInsideTable(prefix));
  // The new archive is about as large as the source; one allocation keeps the peak at both.
  output.Bytes().reserve(static_cast<std::size_t>(archive.Size()) + (1 << 20));
  archive.SetPosition(0);
  output.CopyFrom(archive, prefix);

  TFileLoader source_table(archive);
  std::vector<std::uint32_t> size_fields(files->size());
  std::string folder = platform::ToNativeDelimiters(OutputFolder);
  if (folder.back() != platform::kPathDelimiter) folder += platform::kPathDelimiter;

  for (std::size_t i = 0; i < files->size(); ++i) {
    TZFiles& file = (*files)[i];
    if (EntryNameLeavesFolder(file.Name)) throw TError(msg::EntryLeavesFolder(file.Name));
    TByteView data = EntryData(archive, file);
    const std::int64_t new_offset = output.Position();
    stored.Clear();
    chunk.Clear();

    // The entry's file is looked at even when inflating failed; an error of that step
    // then takes the place of the inflate error.
    std::exception_ptr inflate_error;
    try {
      DecompressStream(data, stored);
    } catch (...) {
      inflate_error = std::current_exception();
    }
    ImportFile(stored, chunk, folder + platform::ToNativeDelimiters(file.Name), console);
    const std::int64_t new_size = CompressStream(chunk, output);
    if (inflate_error) std::rethrow_exception(inflate_error);

    file.Offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(new_offset));
    file.ZSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(new_size));
    std::int32_t size_field = 0;
    source_table.GetInt32(kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(i) + kEntrySizeField, size_field);
    size_fields[i] = KeepSizeFieldTrue(static_cast<std::uint32_t>(size_field), stored.Size(), chunk.Size());
  }

  TFileLoader table(output);
  output.SetPosition(kArcHeaderSize);
  for (std::size_t i = 0; i < files->size(); ++i) {
    output.Seek(kEntryZSizeField);
    table.WriteInt32((*files)[i].ZSize);
    table.WriteInt32(static_cast<std::int32_t>(size_fields[i]));
    table.WriteInt32((*files)[i].Offset);
  }

  platform::TAtomicFileWriter result(InputFile + std::string(msg::kNewSuffix));
  result.Write(output.Bytes());
  result.Commit();

  console.WriteLine(msg::kDone);
  console.WriteLine("");
}

}  // namespace zarc
