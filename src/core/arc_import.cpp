// ImportARC: the archive rebuilt from the edited folder, written beside it as <archive>.NEW.
//
// Workers inflate, replace and deflate entries ahead; the calling thread prints and appends
// each entry strictly in table order to a temporary file, patches the table at the end and
// renames the file into place. A failure to create or write the temporary file is reported
// where a single in-memory pass would see it: after the last entry, when the file is saved.
#include <algorithm>
#include <exception>
#include <optional>

#include "arc_table.h"
#include "entry_file.h"
#include "error.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "thread_cache.h"
#include "utils.h"
#include "zlib_codec.h"

namespace zarc {

namespace {

// Readers size buffers by the size field. Where it matches the stored content it follows the
// new content; anything else is kept as it is.
bool SizeFieldIsTrue(std::uint32_t field, std::int64_t stored_length) {
  return static_cast<std::int64_t>(field & kSizeFieldLengthBits) == stored_length;
}

std::uint32_t KeepSizeFieldTrue(std::uint32_t field, std::int64_t stored_length, std::int64_t new_length) {
  if (!SizeFieldIsTrue(field, stored_length)) return field;
  return (field & ~kSizeFieldLengthBits) | (static_cast<std::uint32_t>(new_length) & kSizeFieldLengthBits);
}

// What a worker prepared for one entry, with each step's error kept for the commit.
struct ImportedEntry {
  std::exception_ptr refused;        // name or data range: nothing was read for the entry
  std::exception_ptr inflate_error;  // replaced by any later error of the entry
  std::exception_ptr classify_error;
  std::exception_ptr replace_error;  // reading or converting the entry file
  std::exception_ptr compress_error;
  std::string announced;             // the entry file found for it, if any
  std::int64_t stored_length = 0;
  std::int64_t new_length = 0;
  MemoryStream packed;
};

struct ContentBuffers {
  MemoryStream stored;       // inflated from the archive
  MemoryStream replacement;  // read or rebuilt from the entry file
};

ImportedEntry PrepareEntry(const ByteSource& archive, const TZFiles& file, std::uint32_t size_field,
                            NameCheck name_check, const std::string& folder) {
  ImportedEntry entry;
  // Each thread keeps the memory of its stored and new content from entry to entry: fresh
  // buffers fault in every page anew, which cost a run on two cores a tenth of its time and
  // more. Only the deflated bytes leave the thread.
  ContentBuffers& buffers = ThreadCached<ContentBuffers>();
  MemoryStream& stored = buffers.stored;
  stored.Clear();
  try {
    RefuseName(file.Name, name_check);
    RangeStream data = EntryData(archive, file);
    try {
      DecompressStream(data, stored, size_field & kSizeFieldLengthBits);
    } catch (...) {
      entry.inflate_error = std::current_exception();
    }
  } catch (...) {
    entry.refused = std::current_exception();
    return entry;
  }
  entry.stored_length = stored.Size();

  // Without an entry file the stored content is the new content, deflated as it is.
  MemoryStream& replacement = buffers.replacement;
  replacement.Clear();
  MemoryStream* content = &stored;
  EntryKind kind;
  std::optional<std::string> entry_file;
  try {
    kind = ClassifyContent(stored);
    entry_file = FindEntryFile(folder, file.Name, kind);
  } catch (...) {
    entry.classify_error = std::current_exception();
    return entry;
  }
  if (entry_file) {
    entry.announced = *entry_file;
    content = &replacement;
    try {
      LoadEntryFile(kind, stored, replacement, *entry_file);
    } catch (...) {
      entry.replace_error = std::current_exception();
      return entry;
    }
  }
  entry.new_length = content->Size();
  try {
    CompressStream(*content, entry.packed);
  } catch (...) {
    entry.compress_error = std::current_exception();
  }
  return entry;
}

// The temporary file of the new archive. Its failures wait until the archive is saved.
class NewArchive {
 public:
  explicit NewArchive(const std::string& path) {
    try {
      file_.emplace(path);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::int64_t Position() const { return position_; }

  void Append(std::span<const std::uint8_t> bytes) {
    position_ += static_cast<std::int64_t>(bytes.size());
    if (error_) return;
    try {
      file_->Write(bytes);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  // Writes over earlier bytes, once every entry is appended; the first failure so far wins.
  void WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    if (error_) std::rethrow_exception(error_);
    file_->WriteAt(offset, bytes);
  }

  void Commit() {
    if (error_) std::rethrow_exception(error_);
    file_->Commit();
  }

 private:
  std::optional<platform::AtomicFileWriter> file_;
  std::exception_ptr error_;
  std::int64_t position_ = 0;
};

}  // namespace

void ImportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, unsigned threads) {
  // Both delimiters lead to the same file the announcement names.
  const platform::FileReader archive(platform::ToNativeDelimiters(InputFile));
  auto table = OpenArchive(archive,
                           std::string(msg::kImportingFrom) + std::string(FileNamePart(OutputFolder)) + " to " +
                               std::string(FileNamePart(InputFile)) + "...",
                           console);
  if (!table) return;
  std::vector<TZFiles>& files = table->files;

  // The prefix: header, table and whatever lies before the first entry's data.
  const auto count = static_cast<std::int64_t>(files.size());
  const std::int64_t table_end = kArcHeaderSize + kArcEntrySize * count;
  const std::int64_t prefix = count == 0 ? kArcHeaderSize : files.front().Offset;
  if (prefix < table_end) throw Error(msg::FirstOffsetInsideTable(prefix));
  if (prefix > archive.Size()) throw Error(std::string(msg::kStreamRead));

  NewArchive output(platform::ToNativeDelimiters(InputFile) + std::string(msg::kNewSuffix));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(prefix, 1 << 20)));
  for (std::int64_t at = 0; at < prefix;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(prefix - at, static_cast<std::int64_t>(buffer.size())));
    archive.ReadAt(at, std::span(buffer).first(want));
    output.Append(std::span(buffer).first(want));
    at += static_cast<std::int64_t>(want);
  }
  buffer = {};

  const std::vector<NameCheck> name_checks = CheckEntryNames(files);
  // The new values of the field at entry offset 72; ZSize and Offset are kept in files.
  std::vector<std::uint32_t> size_fields(files.size());

  RunInOrder<ImportedEntry>(
      files.size(), threads,
      [&](std::size_t i) { return PrepareEntry(archive, files[i], SizeField(*table, i), name_checks[i], OutputFolder); },
      [&](std::size_t i, ImportedEntry& entry) {
        if (entry.refused) std::rethrow_exception(entry.refused);
        if (IsOutOfMemory(entry.inflate_error)) std::rethrow_exception(entry.inflate_error);
        if (entry.classify_error) std::rethrow_exception(entry.classify_error);
        if (!entry.announced.empty()) console.WriteLine(std::string(msg::kImporting) + entry.announced);
        if (entry.replace_error) std::rethrow_exception(entry.replace_error);
        if (entry.compress_error) std::rethrow_exception(entry.compress_error);
        if (entry.inflate_error) std::rethrow_exception(entry.inflate_error);

        // The table's offsets and sizes are signed 32-bit, and a true size field has 29 bits:
        // a result they cannot hold is refused, not wrapped.
        if (entry.packed.Size() > INT32_MAX - output.Position()) throw Error(msg::ArchiveTooLarge(files[i].Name));
        const std::uint32_t size_field = SizeField(*table, i);
        if (SizeFieldIsTrue(size_field, entry.stored_length) && entry.new_length > kSizeFieldLengthBits) {
          throw Error(msg::ContentTooLarge(files[i].Name, entry.new_length));
        }
        files[i].Offset = static_cast<std::int32_t>(output.Position());
        files[i].ZSize = static_cast<std::int32_t>(entry.packed.Size());
        output.Append(entry.packed.Bytes());
        size_fields[i] = KeepSizeFieldTrue(size_field, entry.stored_length, entry.new_length);
      },
      [](const ImportedEntry& entry) { return static_cast<std::size_t>(entry.packed.Size()); });

  // The table as the source holds it, with ZSize, size and Offset patched; written in pieces,
  // since a table of 32,767 entries would otherwise be held twice.
  constexpr std::size_t kEntriesPerPiece = 1024;
  std::vector<std::uint8_t> piece;
  for (std::size_t first = 0; first < files.size(); first += kEntriesPerPiece) {
    const std::size_t last = std::min(files.size(), first + kEntriesPerPiece);
    const auto* begin = table->head.data() + kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(first);
    piece.assign(begin, begin + kArcEntrySize * static_cast<std::int64_t>(last - first));
    for (std::size_t i = first; i < last; ++i) {
      const auto entry = static_cast<std::size_t>(kArcEntrySize) * (i - first);
      WriteField(std::span(piece), entry + kEntryZSizeField, files[i].ZSize, kArcByteOrder);
      WriteField(std::span(piece), entry + kEntrySizeField, size_fields[i], kArcByteOrder);
      WriteField(std::span(piece), entry + kEntryOffsetField, files[i].Offset, kArcByteOrder);
    }
    output.WriteAt(kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(first), piece);
  }
  output.Commit();
  console.WriteLine(msg::kDone);
  console.WriteLine("");
}

}  // namespace zarc
