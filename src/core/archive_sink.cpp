// The archive sink of import and update.
#include "archive_sink.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "entry_file.h"
#include "error.h"
#include "messages.h"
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

// The new archive as its bytes stand before they are committed.
class WrittenSource final : public ByteSource {
 public:
  explicit WrittenSource(const platform::AtomicFileWriter& file) : file_(file), size_(file.Size()) {}
  std::int64_t Size() const override { return size_; }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const override {
    return file_.ReadAt(offset, buffer);
  }

 private:
  const platform::AtomicFileWriter& file_;
  std::int64_t size_;
};

// Throws unless the new archive, read as any archive is read, comes back in the layout it was
// written in with the entries written: the same names, places and coding. A table that another
// reading fits, or data that another coding fits, would have the next run patch the wrong bytes.
void CheckReadsBack(const ByteSource& rebuilt, const ArcTable& written, const std::vector<std::uint32_t>& size_fields,
                    const std::optional<std::string>& key) {
  std::optional<ArcTable> read;
  try {
    read = ReadArcTable(rebuilt, key);
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::kZlibOutOfMemory) throw;
  }
  const ArcLayout& layout = written.layout;
  if (!read || read->layout.magic != layout.magic || read->layout.version != layout.version ||
      read->layout.header_size != layout.header_size || read->layout.entry_size != layout.entry_size ||
      read->layout.key_origin != layout.key_origin || read->files.size() != written.files.size()) {
    throw Error(ErrorKind::kRebuildReadsOtherwise,
                {read ? "it reads as " + read->layout.Describe() : std::string("it does not read as an archive")});
  }
  for (std::size_t i = 0; i < written.files.size(); ++i) {
    const TZFiles& was = written.files[i];
    const TZFiles& is = read->files[i];
    if (is.Name != was.Name || is.ZSize != was.ZSize || is.Offset != was.Offset || is.Stored != was.Stored ||
        (is.Stored && is.StoredLength != layout.ContentLength(size_fields[i]))) {
      throw Error(ErrorKind::kRebuildReadsOtherwise, {"entry " + std::string(was.Name)});
    }
  }
}

}  // namespace

void PackContent(MemoryStream& content, MemoryStream& packed, const ArcTable& table, const TZFiles& file) {
  if (file.Stored) {
    packed.Bytes().assign(content.Bytes().begin(), content.Bytes().end());
  } else {
    CompressStream(content, packed, table.layout.RebuildWindowBits(file.WindowBits));
  }
  if (table.cipher) PadAndEncrypt(*table.cipher, packed.Bytes());
  packed.SetPosition(packed.Size());
}

// The temporary file of the new archive. Its failures wait until the archive is saved.
class ArchiveSink::Output {
 public:
  explicit Output(const std::string& path) {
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

  // The bytes so far, for reading back; only once every write succeeded.
  const platform::AtomicFileWriter& Written() const {
    if (error_) std::rethrow_exception(error_);
    return *file_;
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

// PackContent piece by piece, the packed bytes handed to sink as they are made.
class ArchiveSink::Packer {
 public:
  Packer(std::function<void(std::span<const std::uint8_t>)> sink, const ArcTable& table, const TZFiles& file)
      : sink_(std::move(sink)), cipher_(table.cipher.get()) {
    if (!file.Stored) {
      deflater_.emplace([this](std::span<const std::uint8_t> piece) { Emit(piece); },
                        table.layout.RebuildWindowBits(file.WindowBits));
    }
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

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

ArchiveSink::ArchiveSink(const ByteSource& archive, ArcTable& table, const std::string& new_path, std::int64_t prefix,
                         Console& console, unsigned threads, RebuildMode mode, std::optional<std::string> key)
    : archive_(archive), table_(table), console_(console), threads_(threads), mode_(mode), key_(std::move(key)),
      output_(std::make_unique<Output>(new_path)), size_fields_(table.files.size()) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(prefix, 1 << 20)));
  for (std::int64_t at = 0; at < prefix;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(prefix - at, static_cast<std::int64_t>(buffer.size())));
    archive.ReadAt(at, std::span(buffer).first(want));
    output_->Append(std::span(buffer).first(want));
    at += static_cast<std::int64_t>(want);
  }
}

ArchiveSink::~ArchiveSink() = default;

void ArchiveSink::Announce(const std::string& file) { console_.WriteLine(std::string(msg::kImporting) + file); }

// Entry i's new bytes at offset: the table's offsets and sizes are signed 32-bit, and a true
// size field has 29 bits: a result they cannot hold is refused, not wrapped.
void ArchiveSink::Place(std::size_t i, std::int64_t offset, std::int64_t packed, std::int64_t stored_length,
                        std::int64_t new_length) {
  TZFiles& file = table_.files[i];
  if (packed > INT32_MAX - offset) throw Error(ErrorKind::kArchiveTooLarge, {file.Name});
  const std::uint32_t size_field = SizeField(table_, i);
  if (SizeFieldIsTrue(table_.layout, size_field, stored_length) && new_length > table_.layout.LongestContent()) {
    throw Error(ErrorKind::kContentTooLarge, {file.Name, std::to_string(new_length)});
  }
  file.Offset = static_cast<std::int32_t>(offset);
  file.ZSize = static_cast<std::int32_t>(packed);
  size_fields_[i] = KeepSizeFieldTrue(table_.layout, size_field, stored_length, new_length);
}

void ArchiveSink::Append(std::size_t i, const MemoryStream& packed, std::int64_t stored_length,
                         std::int64_t new_length) {
  Place(i, output_->Position(), packed.Size(), stored_length, new_length);
  output_->Append(packed.Bytes());
}

void ArchiveSink::KeepStored(std::size_t i, std::int64_t stored_length) {
  RangeStream data = EntryData(archive_, table_.files[i]);
  Place(i, output_->Position(), data.Size(), stored_length, stored_length);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(data.Size(), kStreamChunk)));
  for (std::int64_t got; (got = data.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) > 0;) {
    output_->Append(std::span(chunk).first(static_cast<std::size_t>(got)));
  }
}

// A packer of entry i whose bytes go onto the new archive while its offsets can hold them;
// past that the run fails at Place.
ArchiveSink::Packer ArchiveSink::PackOnto(std::size_t i) {
  return Packer(
      [this](std::span<const std::uint8_t> piece) {
        if (static_cast<std::int64_t>(piece.size()) <= INT32_MAX - output_->Position()) output_->Append(piece);
      },
      table_, table_.files[i]);
}

void ArchiveSink::AppendLargeStored(std::size_t i) {
  const EntryContent content(archive_, table_, i);
  if (MayKeepStoredBytes()) {
    const ContentRun run = content.ReadInPieces([](std::span<const std::uint8_t>) {});
    if (KeepsStoredBytes(run, true)) return KeepStored(i, run.length);
  }
  const std::int64_t offset = output_->Position();
  Packer packer = PackOnto(i);
  const ContentRun run = content.ReadInPieces([&](std::span<const std::uint8_t> piece) { packer.Write(piece); });
  Place(i, offset, packer.Finish(), run.length, run.length);
}

// The file's bytes packed onto the new archive; returns the file's length and its error (a
// failure to open or read it, which ends the run once its line is printed).
std::int64_t ArchiveSink::PackFile(const std::string& path, Packer& packer, std::exception_ptr& error) {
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

void ArchiveSink::AppendLargeFile(std::size_t i, const std::string& file) {
  const EntryContent content(archive_, table_, i);
  std::exception_ptr file_error;
  if (MayKeepStoredBytes()) {
    std::optional<platform::FileChunkReader> reader;
    try {
      reader.emplace(file, kLargestEntryFile);
    } catch (const Error&) {
      file_error = std::current_exception();
    }
    ContentComparison compared;
    if (reader) {
      compared = content.CompareWith([&](std::span<std::uint8_t> to) { return reader->Read(to); });
      if (!file_error) file_error = compared.other_error;
    } else {
      compared.run = content.ReadInPieces([](std::span<const std::uint8_t>) {});
    }
    Announce(file);
    if (file_error) std::rethrow_exception(file_error);
    if (KeepsStoredBytes(compared.run, compared.same)) return KeepStored(i, compared.run.length);
    const std::int64_t offset = output_->Position();
    Packer packer = PackOnto(i);
    const std::int64_t new_length = PackFile(file, packer, file_error);
    if (file_error) std::rethrow_exception(file_error);
    Place(i, offset, packer.Finish(), compared.run.length, new_length);
    return;
  }
  // The stored stream is checked on another thread while the file is packed: a damaged one
  // still ends the run before the entry's line, and its length sets the size field.
  ContentRun stored;
  std::exception_ptr stored_error;
  auto check = [&] {
    try {
      stored = content.ReadInPieces([](std::span<const std::uint8_t>) {});
    } catch (...) {
      stored_error = std::current_exception();
    }
  };
  const std::int64_t offset = output_->Position();
  Packer packer = PackOnto(i);
  std::int64_t new_length = 0;
  {
    std::optional<std::jthread> checker;
    if (threads_ > 1) checker.emplace(check);
    new_length = PackFile(file, packer, file_error);
  }
  if (threads_ <= 1) check();
  if (stored_error) std::rethrow_exception(stored_error);
  Announce(file);
  if (file_error) std::rethrow_exception(file_error);
  Place(i, offset, packer.Finish(), stored.length, new_length);
}

void ArchiveSink::Finish() {
  WriteTable(table_, size_fields_,
             [&](std::int64_t offset, std::span<const std::uint8_t> piece) { output_->WriteAt(offset, piece); });
  CheckReadsBack(WrittenSource(output_->Written()), table_, size_fields_, key_);
  output_->Commit();
}

}  // namespace zarc
