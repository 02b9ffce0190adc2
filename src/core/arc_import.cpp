// ImportARC: the archive rebuilt from the edited folder, written beside it as <archive>.NEW.
//
// Workers inflate, replace and deflate entries ahead; the calling thread prints and appends
// each entry strictly in table order to a temporary file, patches the table at the end and
// renames the file into place. A failure to create or write the temporary file is reported
// where a single in-memory pass would see it: after the last entry, when the file is saved.
// Content too large to hold is streamed by the calling thread in pieces while the workers go
// on ahead. An update (UpdateARC) keeps the stored bytes of every unedited entry.
#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "arc_table.h"
#include "entry_file.h"
#include "entry_names.h"
#include "error.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "thread_cache.h"
#include "entry_paths.h"
#include "zlib_codec.h"

namespace zarc {

namespace {

// Readers size buffers by the size field. Where it matches the stored content it follows the
// new content; anything else is kept as it is.
bool SizeFieldIsTrue(const ArcLayout& layout, std::uint32_t field, std::int64_t stored_length) {
  return layout.ContentLength(field) == stored_length;
}

std::uint32_t KeepSizeFieldTrue(const ArcLayout& layout, std::uint32_t field, std::int64_t stored_length,
                                std::int64_t new_length) {
  if (!SizeFieldIsTrue(layout, field, stored_length)) return field;
  return layout.WithContentLength(field, new_length);
}

// An encrypted archive's entries take whole cipher blocks: zero bytes pad the last.
void PadAndEncrypt(const ArcCipher& cipher, std::vector<std::uint8_t>& packed) {
  packed.resize((packed.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
  cipher.Encrypt(packed);
}

// The entry's new content as the archive holds it: deflated, or as it is when the entry is
// stored; encrypted in an encrypted archive.
void PackContent(MemoryStream& content, MemoryStream& packed, const ArcTable& table, const TZFiles& file) {
  if (file.Stored) {
    packed.Bytes().assign(content.Bytes().begin(), content.Bytes().end());
  } else {
    CompressStream(content, packed, table.layout.RebuildWindowBits(file.WindowBits));
  }
  if (table.cipher) PadAndEncrypt(*table.cipher, packed.Bytes());
  packed.SetPosition(packed.Size());
}

// PackContent piece by piece, the packed bytes handed to sink as they are made.
class EntryPacker {
 public:
  EntryPacker(std::function<void(std::span<const std::uint8_t>)> sink, const ArcTable& table, const TZFiles& file)
      : sink_(std::move(sink)), cipher_(table.cipher.get()) {
    if (!file.Stored) {
      deflater_.emplace([this](std::span<const std::uint8_t> piece) { Emit(piece); },
                        table.layout.RebuildWindowBits(file.WindowBits));
    }
  }
  EntryPacker(const EntryPacker&) = delete;
  EntryPacker& operator=(const EntryPacker&) = delete;

  void Write(std::span<const std::uint8_t> content) {
    if (deflater_) {
      deflater_->Write(content);
    } else {
      Emit(content);
    }
  }

  // Ends the entry. Returns its packed length.
  std::int64_t Finish() {
    if (deflater_) deflater_->Finish();
    if (cipher_ && !blocks_.empty()) {
      PadAndEncrypt(*cipher_, blocks_);
      Hand(blocks_);
      blocks_.clear();
    }
    return length_;
  }

 private:
  void Hand(std::span<const std::uint8_t> piece) {
    length_ += static_cast<std::int64_t>(piece.size());
    sink_(piece);
  }

  // Encrypted in whole blocks; a part of one waits for the next piece.
  void Emit(std::span<const std::uint8_t> piece) {
    if (!cipher_) return Hand(piece);
    blocks_.insert(blocks_.end(), piece.begin(), piece.end());
    const std::size_t whole = blocks_.size() - blocks_.size() % kCipherBlock;
    cipher_->Encrypt(std::span(blocks_).first(whole));
    Hand(std::span<const std::uint8_t>(blocks_).first(whole));
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(whole));
  }

  std::function<void(std::span<const std::uint8_t>)> sink_;
  const ArcCipher* cipher_;
  std::optional<DeflateWriter> deflater_;
  std::vector<std::uint8_t> blocks_;
  std::int64_t length_ = 0;
};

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
  // The entry's stored bytes go into the new archive as they are (an update of an unedited
  // entry).
  bool keep_stored = false;
  // Content too large to hold, left to the commit, which streams it: the stored content, or
  // the entry file announced.
  enum class Large : std::uint8_t { kNone, kStored, kFile } large = Large::kNone;
};

struct ContentBuffers {
  MemoryStream stored;       // inflated from the archive
  MemoryStream replacement;  // read or rebuilt from the entry file
};

// The error of an entry whose stored stream is damaged: its content is lost, and too short to
// classify, as when inflated whole.
[[noreturn]] void ThrowContentLost() { throw Error(ErrorKind::kStreamRead); }

ImportedEntry PrepareEntry(const ByteSource& archive, const ArcTable& table, std::size_t i, NameCheck name_check,
                            const std::string& folder, bool keep_unedited) {
  ImportedEntry entry;
  const TZFiles& file = table.files[i];
  const std::int64_t claimed_length = table.layout.ContentLength(SizeField(table, i));
  // Each thread keeps the memory of its stored and new content from entry to entry: fresh
  // buffers fault in every page anew, which cost a run on two cores a tenth of its time and
  // more. Only the deflated bytes leave the thread.
  ContentBuffers& buffers = ThreadCached<ContentBuffers>();
  MemoryStream& stored = buffers.stored;
  stored.Clear();
  InflateOutcome inflated;
  try {
    RefuseName(file.Name, name_check);
    EntryStream data(archive, table, file);
    try {
      inflated = ReadContentUpTo(data, file.Stored, stored, claimed_length, kLargeContent);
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
  if (entry_file) entry.announced = *entry_file;
  if (inflated.over_limit && !(entry_file && kind.is_gmd)) {
    entry.large = entry_file ? ImportedEntry::Large::kFile : ImportedEntry::Large::kStored;
    return entry;
  }
  if (entry_file) {
    content = &replacement;
    try {
      if (inflated.over_limit) {
        // A message file is rebuilt from its stored content, held whole.
        stored.Clear();
        EntryStream data(archive, table, file);
        try {
          inflated = ReadContentUpTo(data, file.Stored, stored, claimed_length, INT64_MAX);
        } catch (const Error&) {
          ThrowContentLost();
        }
        entry.stored_length = stored.Size();
      }
    } catch (...) {
      entry.classify_error = std::current_exception();
      return entry;
    }
    try {
      if (!LoadEntryFile(kind, stored, replacement, *entry_file)) {
        entry.large = ImportedEntry::Large::kFile;
        return entry;
      }
    } catch (...) {
      entry.replace_error = std::current_exception();
      return entry;
    }
  }
  entry.new_length = content->Size();
  // An update keeps what gives back exactly the stored content of a whole stream.
  if (keep_unedited && inflated.complete && content->Bytes() == stored.Bytes()) {
    entry.keep_stored = true;
    return entry;
  }
  try {
    PackContent(*content, entry.packed, table, file);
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

// What a stored stream held, inflated whole in pieces.
struct StoredRun {
  std::int64_t length = 0;
  bool complete = false;  // its end marker came
};

// Inflates the stored content of file in pieces, handing each to take. A damaged stream is
// content lost.
template <class Take>
StoredRun InflateStored(const ByteSource& archive, const ArcTable& table, const TZFiles& file, Take&& take) {
  EntryStream data(archive, table, file);
  ContentReader reader(data, file.Stored);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  StoredRun run;
  try {
    for (std::size_t got; (got = reader.Read(chunk)) != 0;) {
      run.length += static_cast<std::int64_t>(got);
      take(std::span<const std::uint8_t>(chunk).first(got));
    }
  } catch (const Error&) {
    ThrowContentLost();
  }
  run.complete = reader.Complete();
  return run;
}

// The commit's side of an import: the new archive, and each entry placed in it.
class Rebuild {
 public:
  Rebuild(const ByteSource& archive, ArcTable& table, NewArchive& output, Console& console, unsigned threads,
          bool keep_unedited)
      : archive_(archive), table_(table), output_(output), console_(console), threads_(threads),
        keep_unedited_(keep_unedited), size_fields_(table.files.size()) {}

  const std::vector<std::uint32_t>& SizeFields() const { return size_fields_; }

  void Commit(std::size_t i, ImportedEntry& entry) {
    if (entry.refused) std::rethrow_exception(entry.refused);
    if (IsOutOfMemory(entry.inflate_error)) std::rethrow_exception(entry.inflate_error);
    if (entry.classify_error) std::rethrow_exception(entry.classify_error);
    if (entry.large == ImportedEntry::Large::kStored) return CommitLargeStored(i);
    if (entry.large == ImportedEntry::Large::kFile) return CommitLargeFile(i, entry);
    Announce(entry);
    if (entry.replace_error) std::rethrow_exception(entry.replace_error);
    if (entry.compress_error) std::rethrow_exception(entry.compress_error);
    if (entry.inflate_error) std::rethrow_exception(entry.inflate_error);
    if (entry.keep_stored) return KeepStored(i, entry.stored_length);
    Place(i, output_.Position(), entry.packed.Size(), entry.stored_length, entry.new_length);
    output_.Append(entry.packed.Bytes());
  }

 private:
  void Announce(const ImportedEntry& entry) {
    if (!entry.announced.empty()) console_.WriteLine(std::string(msg::kImporting) + entry.announced);
  }

  // Entry i's new bytes at offset: the table's offsets and sizes are signed 32-bit, and a true
  // size field has 29 bits: a result they cannot hold is refused, not wrapped.
  void Place(std::size_t i, std::int64_t offset, std::int64_t packed, std::int64_t stored_length,
             std::int64_t new_length) {
    const TZFiles& file = table_.files[i];
    if (packed > INT32_MAX - offset) throw Error(ErrorKind::kArchiveTooLarge, {file.Name});
    const std::uint32_t size_field = SizeField(table_, i);
    if (SizeFieldIsTrue(table_.layout, size_field, stored_length) && new_length > table_.layout.LongestContent()) {
      throw Error(ErrorKind::kContentTooLarge, {file.Name, std::to_string(new_length)});
    }
    table_.files[i].Offset = static_cast<std::int32_t>(offset);
    table_.files[i].ZSize = static_cast<std::int32_t>(packed);
    size_fields_[i] = KeepSizeFieldTrue(table_.layout, size_field, stored_length, new_length);
  }

  // The stored bytes of entry i, copied as they are.
  void KeepStored(std::size_t i, std::int64_t stored_length) {
    RangeStream data = EntryData(archive_, table_.files[i]);
    Place(i, output_.Position(), data.Size(), stored_length, stored_length);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(data.Size(), kStreamChunk)));
    for (std::int64_t got; (got = data.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) > 0;) {
      output_.Append(std::span(chunk).first(static_cast<std::size_t>(got)));
    }
  }

  // A packer of entry i whose bytes go onto the new archive while its offsets can hold them;
  // past that the run fails at Place.
  EntryPacker PackOnto(std::size_t i) {
    return EntryPacker(
        [this](std::span<const std::uint8_t> piece) {
          if (static_cast<std::int64_t>(piece.size()) <= INT32_MAX - output_.Position()) output_.Append(piece);
        },
        table_, table_.files[i]);
  }

  void CommitLargeStored(std::size_t i) {
    const TZFiles& file = table_.files[i];
    if (keep_unedited_) {
      const StoredRun run = InflateStored(archive_, table_, file, [](std::span<const std::uint8_t>) {});
      if (run.complete) return KeepStored(i, run.length);
    }
    const std::int64_t offset = output_.Position();
    EntryPacker packer = PackOnto(i);
    const StoredRun run =
        InflateStored(archive_, table_, file, [&](std::span<const std::uint8_t> piece) { packer.Write(piece); });
    Place(i, offset, packer.Finish(), run.length, run.length);
  }

  // The file's bytes deflated onto the new archive; returns the file's length and its error
  // (a failure to open or read it, which ends the run once its line is printed).
  std::int64_t PackFile(const std::string& path, EntryPacker& packer, std::exception_ptr& error) {
    std::int64_t length = 0;
    try {
      platform::FileChunkReader reader(path, kLargestEntryFile);
      std::vector<std::uint8_t> chunk(kStreamChunk);
      for (std::size_t got; (got = reader.Read(chunk)) != 0;) {
        length += static_cast<std::int64_t>(got);
        packer.Write(std::span(chunk).first(got));
      }
    } catch (const Error&) {
      error = std::current_exception();
    }
    return length;
  }

  // An update first compares the file with the stored content, both in pieces: an unedited
  // entry keeps its stored bytes, any other is deflated from its file as import does.
  void CommitLargeFile(std::size_t i, const ImportedEntry& entry) {
    const TZFiles& file = table_.files[i];
    std::exception_ptr file_error;
    if (keep_unedited_) {
      std::optional<platform::FileChunkReader> reader;
      try {
        reader.emplace(entry.announced, kLargestEntryFile);
      } catch (const Error&) {
        file_error = std::current_exception();
      }
      std::vector<std::uint8_t> chunk(kStreamChunk);
      bool same = reader.has_value();
      auto compare = [&](std::span<const std::uint8_t> piece) {
        if (!same) return;
        try {
          const std::size_t got = reader->Read(std::span(chunk).first(piece.size()));
          same = got == piece.size() && std::equal(piece.begin(), piece.end(), chunk.begin());
        } catch (const Error&) {
          file_error = std::current_exception();
          same = false;
        }
      };
      const StoredRun stored = InflateStored(archive_, table_, file, compare);
      if (same) {
        try {
          same = reader->Read(std::span(chunk).first(1)) == 0;
        } catch (const Error&) {
          file_error = std::current_exception();
          same = false;
        }
      }
      Announce(entry);
      if (file_error) std::rethrow_exception(file_error);
      if (same && stored.complete) return KeepStored(i, stored.length);
      const std::int64_t offset = output_.Position();
      EntryPacker packer = PackOnto(i);
      const std::int64_t new_length = PackFile(entry.announced, packer, file_error);
      if (file_error) std::rethrow_exception(file_error);
      Place(i, offset, packer.Finish(), stored.length, new_length);
      return;
    }
    // The stored stream is checked on another thread while the file is deflated: a damaged
    // one still ends the run before the entry's line, and its length sets the size field.
    StoredRun stored;
    std::exception_ptr stored_error;
    auto check = [&] {
      try {
        stored = InflateStored(archive_, table_, file, [](std::span<const std::uint8_t>) {});
      } catch (...) {
        stored_error = std::current_exception();
      }
    };
    const std::int64_t offset = output_.Position();
    EntryPacker packer = PackOnto(i);
    std::int64_t new_length = 0;
    {
      std::optional<std::jthread> checker;
      if (threads_ > 1) checker.emplace(check);
      new_length = PackFile(entry.announced, packer, file_error);
    }
    if (threads_ <= 1) check();
    if (stored_error) std::rethrow_exception(stored_error);
    Announce(entry);
    if (file_error) std::rethrow_exception(file_error);
    Place(i, offset, packer.Finish(), stored.length, new_length);
  }

  const ByteSource& archive_;
  ArcTable& table_;
  NewArchive& output_;
  Console& console_;
  unsigned threads_;
  bool keep_unedited_;
  std::vector<std::uint32_t> size_fields_;
};

}  // namespace

namespace {

bool RebuildARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
                const RunOptions& options, bool keep_unedited) {
  // Both delimiters lead to the same file the announcement names.
  const platform::FileReader archive(platform::ToNativeDelimiters(InputFile));
  auto table = OpenArchive(archive,
                           std::string(msg::kImportingFrom) + std::string(FileNamePart(OutputFolder)) + " to " +
                               std::string(FileNamePart(InputFile)) + "...",
                           options.arc_key, console);
  if (!table) return false;
  std::vector<TZFiles>& files = table->files;

  // The prefix: header, table and whatever lies before the first entry's data.
  const auto count = static_cast<std::int64_t>(files.size());
  const std::int64_t table_end = table->layout.EntryAt(files.size());
  const std::int64_t prefix = count == 0 ? table->layout.header_size : files.front().Offset;
  if (prefix < table_end) throw Error(ErrorKind::kFirstOffsetInsideTable, {std::to_string(prefix)});
  if (prefix > archive.Size()) throw Error(ErrorKind::kStreamRead);
  // A mistyped folder would otherwise give the archive back unchanged, as if all went well.
  platform::RequireFolder(platform::ToLookupDelimiters(OutputFolder));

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
  Rebuild rebuild(archive, *table, output, console, options.threads, keep_unedited);
  RunInOrder<ImportedEntry>(
      files.size(), options.threads,
      [&](std::size_t i) {
        return PrepareEntry(archive, *table, i, name_checks[i], OutputFolder, keep_unedited);
      },
      [&](std::size_t i, ImportedEntry& entry) { rebuild.Commit(i, entry); },
      [](const ImportedEntry& entry) { return static_cast<std::size_t>(entry.packed.Size()); });
  const std::vector<std::uint32_t>& size_fields = rebuild.SizeFields();

  // The table as the source holds it, with ZSize, size and Offset patched.
  WriteTable(*table, size_fields,
             [&](std::int64_t offset, std::span<const std::uint8_t> piece) { output.WriteAt(offset, piece); });
  output.Commit();
  console.WriteLine(msg::kDone);
  console.WriteLine("");
  return true;
}

}  // namespace

bool ImportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
               const RunOptions& options) {
  return RebuildARC(InputFile, OutputFolder, console, options, false);
}

bool UpdateARC(const std::string& InputFile, const std::string& OutputFolder, Console& console,
               const RunOptions& options) {
  return RebuildARC(InputFile, OutputFolder, console, options, true);
}

}  // namespace zarc
