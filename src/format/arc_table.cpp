// Reading the ARC header and entry table.
#include "arc_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "error.h"
#include "byte_order.h"
#include "unicode.h"

namespace zarc {

namespace {

// The archive's head, read on demand so that only the table (and what names run into) is
// ever held.
class Head {
 public:
  explicit Head(const ByteSource& file, std::vector<std::uint8_t>& bytes) : file_(file), bytes_(bytes) {}

  // Makes the head hold [0, end), or all of the file when it is shorter.
  void Load(std::int64_t end) {
    end = std::min(end, file_.Size());
    const std::size_t old = bytes_.size();
    if (end <= static_cast<std::int64_t>(old)) return;
    bytes_.resize(static_cast<std::size_t>(end));
    const std::size_t got = file_.ReadAt(static_cast<std::int64_t>(old), std::span(bytes_).subspan(old));
    bytes_.resize(old + got);
  }

  // Index of the first zero byte at or after p, or the file's size; reads on as needed.
  std::size_t FindZero(std::size_t p) {
    std::size_t from = p;
    for (;;) {
      if (from < bytes_.size()) {
        const void* zero = std::memchr(bytes_.data() + from, 0, bytes_.size() - from);
        if (zero) return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes_.data());
        from = bytes_.size();
      }
      if (static_cast<std::int64_t>(bytes_.size()) >= file_.Size()) return bytes_.size();
      Load(static_cast<std::int64_t>(bytes_.size()) + std::max<std::int64_t>(1 << 16, static_cast<std::int64_t>(bytes_.size())));
    }
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  const ByteSource& file_;
  std::vector<std::uint8_t>& bytes_;
};

// Names are zero-terminated strings. In plain version 7 they may run past their 64-byte
// field, up to the next zero byte of the file; the other layouts end them with their field.
// Consecutive names often end at the same zero byte (a table with no zero bytes), so the last
// scan is remembered: a later name ending there is well-formed
// exactly when it starts on a character boundary. That keeps hostile tables linear.
class NameReader {
 public:
  explicit NameReader(Head& head) : head_(head) {}

  // Returns [start, end) of the name at p, which ends at the end of its field of field_size
  // bytes when it holds no zero byte, or runs on to the next zero with no field size.
  std::pair<std::size_t, std::size_t> Read(std::int64_t at, std::size_t field_size) {
    if (field_size != 0) return ReadInField(at, field_size);
    const auto& bytes = head_.bytes();
    if (at < 0 || at >= static_cast<std::int64_t>(bytes.size())) return {0, 0};
    const auto p = static_cast<std::size_t>(at);
    if (p >= scan_start_ && p < scan_end_) {
      if ((bytes[p] & 0xC0) == 0x80) throw Error(ErrorKind::kNoMapping);
      return {p, scan_end_};
    }
    const std::size_t end = head_.FindZero(p);
    if (!IsWellFormedUtf8(std::span(head_.bytes()).subspan(p, end - p))) {
      throw Error(ErrorKind::kNoMapping);
    }
    scan_start_ = p;
    scan_end_ = end;
    return {p, end};
  }

 private:
  std::pair<std::size_t, std::size_t> ReadInField(std::int64_t at, std::size_t field_size) {
    const auto& bytes = head_.bytes();
    if (at < 0 || at >= static_cast<std::int64_t>(bytes.size())) return {0, 0};
    const auto p = static_cast<std::size_t>(at);
    const auto field = std::span(bytes).subspan(p, std::min(field_size, bytes.size() - p));
    const auto end = p + static_cast<std::size_t>(std::find(field.begin(), field.end(), std::uint8_t{0}) - field.begin());
    if (!IsWellFormedUtf8(std::span(bytes).subspan(p, end - p))) throw Error(ErrorKind::kNoMapping);
    return {p, end};
  }

  Head& head_;
  std::size_t scan_start_ = 0;
  std::size_t scan_end_ = 0;
};

const ArcMagicRow* MagicRowOf(std::int32_t magic) {
  for (const ArcMagicRow& row : kArcMagicRows) {
    if (row.magic == magic) return &row;
  }
  return nullptr;
}

const ArcVersionRow* VersionRowOf(std::uint16_t version) {
  for (const ArcVersionRow& row : kArcVersionRows) {
    if (row.version == version) return &row;
  }
  return nullptr;
}

constexpr std::int32_t kReferencesMagic = 0x53435241;  // "ARCS", read little-endian

// The window a zlib stream's two header bytes declare: deflate, no preset dictionary, check
// bits right; nothing when they are no zlib header.
std::optional<std::uint8_t> ZlibWindow(std::uint8_t cmf, std::uint8_t flg) {
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0) return std::nullopt;
  return static_cast<std::uint8_t>((cmf >> 4) + 8);
}

// What an entry's first bytes say of its data, its range inside the archive.
struct Probe {
  bool fits = false;  // a zlib stream, or stored
  bool stored = false;
  std::uint8_t window_bits = 15;
  std::int64_t length = 0;  // the size field's
};

Probe ProbeEntry(const ByteSource& archive, const ArcCipher* cipher, std::int64_t offset, std::int64_t zsize,
                 std::int64_t content_length) {
  Probe probe;
  std::array<std::uint8_t, kCipherBlock> first{};
  const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(zsize, 0, kCipherBlock));
  if (archive.ReadAt(offset, std::span(first).first(want)) != want) return probe;
  if (cipher) cipher->Decrypt(std::span(first).first(want));
  if (want >= 2) {
    if (const auto window = ZlibWindow(first[0], first[1])) {
      probe.fits = true;
      probe.window_bits = *window;
      return probe;
    }
  }
  const std::int64_t padded =
      cipher ? (content_length + kCipherBlock - 1) / kCipherBlock * kCipherBlock : content_length;
  if (zsize == content_length || zsize == padded) {
    probe.fits = true;
    probe.stored = true;
  }
  return probe;
}

// The name at p, up to its zero byte or the end of its field, is well-formed, printable text
// of at least least bytes.
bool NameFits(std::span<const std::uint8_t> head, std::int64_t p, std::int64_t size, std::size_t least) {
  const auto field = head.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(size));
  const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  const auto name = field.first(static_cast<std::size_t>(zero - field.begin()));
  if (name.size() < least) return false;
  if (std::any_of(name.begin(), name.end(), [](std::uint8_t c) { return c < 0x20 || c == 0x7F; })) return false;
  return IsWellFormedUtf8(name);
}

// Entry i's data probed through its table fields; nothing when its range lies outside the file
// or begins before data_start.
std::optional<Probe> ProbeTableEntry(const ByteSource& archive, std::span<const std::uint8_t> head,
                                     const ArcLayout& layout, const ArcCipher* cipher, std::size_t i,
                                     std::int64_t data_start) {
  const std::uint8_t* entry = head.data() + layout.EntryAt(i);
  const TByteOrder order = layout.Order();
  const std::int64_t zsize = LoadInteger<std::int32_t>(entry + layout.ZSizeField(), order);
  const auto field = LoadInteger<std::uint32_t>(entry + layout.SizeFieldAt(), order);
  const std::int64_t offset = LoadInteger<std::int32_t>(entry + layout.OffsetField(), order);
  if (offset < data_start || zsize < 0 || offset > archive.Size() - zsize) return std::nullopt;
  Probe probe = ProbeEntry(archive, cipher, offset, zsize, layout.ContentLength(field));
  probe.length = layout.ContentLength(field);
  return probe;
}

void SetCoding(TZFiles& file, const Probe& probe) {
  file.Stored = probe.stored;
  file.StoredLength = probe.length;
  file.WindowBits = probe.window_bits;
}

// How many of the table's first entries read well in layout: the name is text, and the data
// lies inside the file after the table and begins as a zlib stream or is stored. files holds
// the coding of those entries.
std::size_t EntriesThatFit(const ByteSource& archive, std::span<const std::uint8_t> head, const ArcLayout& layout,
                           const ArcCipher* cipher, std::vector<TZFiles>& files) {
  const std::int64_t table_end = layout.EntryAt(files.size());
  if (table_end > archive.Size() || table_end > static_cast<std::int64_t>(head.size())) return 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!NameFits(head, layout.EntryAt(i), layout.NameSize(), 1)) return i;
    const std::optional<Probe> probe = ProbeTableEntry(archive, head, layout, cipher, i, table_end);
    if (!probe || !probe->fits) return i;
    SetCoding(files[i], *probe);
  }
  return files.size();
}

// Each entry's coding where no reading fits the whole table: read as far as its fields allow,
// so that the entries fail as they would anyway.
void ProbeWhatFits(const ByteSource& archive, std::span<const std::uint8_t> head, const ArcLayout& layout,
                   const ArcCipher* cipher, std::vector<TZFiles>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (layout.EntryAt(i + 1) > static_cast<std::int64_t>(head.size())) return;
    const std::optional<Probe> probe = ProbeTableEntry(archive, head, layout, cipher, i, 0);
    if (!probe) continue;
    Probe coding = *probe;
    coding.stored = coding.fits && coding.stored;
    SetCoding(files[i], coding);
  }
}

// True when the entry's data, read as a zlib stream, ends with its check value right within its
// packed bytes and gives exactly length bytes.
bool InflatesToLength(const ByteSource& archive, const ArcTable& table, const TZFiles& file, std::int64_t length) {
  try {
    EntryStream data(archive, table, file);
    InflateReader reader(data);
    std::array<std::uint8_t, 4096> scratch;
    std::int64_t total = 0;
    for (std::size_t got; (got = reader.Read(scratch)) != 0;) {
      total += static_cast<std::int64_t>(got);
      if (total > length) return false;
    }
    return reader.Complete() && total == length;
  } catch (const Error& error) {
    if (error.Kind() == ErrorKind::kZlibOutOfMemory) throw;
    return false;
  }
}

// Data whose packed size is its length may be a stream all the same: deflated when it
// inflates, within its packed bytes, to that length; stored otherwise. Only such entries are
// inflated here, after the layout is told: stored data that begins like a zlib header (one
// start in about 2,000), and streams that came out exactly as long as their content.
void TellStoredFromDeflated(const ByteSource& archive, ArcTable& table) {
  // Entries of a hostile table may all point at the same data: each place is inflated once.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int64_t>, bool> stored_at;
  for (TZFiles& file : table.files) {
    if (file.Stored || file.ZSize <= 0) continue;
    const std::int64_t length = file.StoredLength;
    const std::int64_t padded =
        table.cipher ? (length + kCipherBlock - 1) / kCipherBlock * kCipherBlock : length;
    if (file.ZSize != length && file.ZSize != padded) continue;
    const auto [place, first] = stored_at.try_emplace({file.Offset, file.ZSize, length}, false);
    if (first) place->second = !InflatesToLength(archive, table, file, length);
    file.Stored = place->second;
  }
}

// The entry strides to try, the first that fits winning.
std::vector<std::int64_t> StridesOf(std::uint16_t version) {
  std::vector<std::int64_t> strides;
  for (const std::int64_t stride : VersionRowOf(version)->strides) {
    if (stride != 0) strides.push_back(stride);
  }
  return strides;
}

// Tells the entry stride, and for an encrypted archive the key, from the table's bytes; sets
// the entries' coding. The first reading under which the whole table fits wins. A damaged
// table fits none: it is read as the reading that fits the most entries before the damage, 80
// bytes when none fits more, so that the entries before the damage come out and the damaged
// one fails as it would. The head grows only as far as a reading needs; an encrypted
// archive's is left decrypted up to the end of its table.
void DetectLayout(const ByteSource& archive, Head& head, ArcTable& table, const std::optional<std::string>& key_given) {
  ArcLayout& layout = table.layout;
  const std::size_t count = table.files.size();
  const auto table_start = static_cast<std::size_t>(layout.header_size);
  auto table_in_file = [&](std::int64_t stride) {
    return layout.header_size + stride * static_cast<std::int64_t>(count) <= archive.Size();
  };
  auto load = [&](std::int64_t stride) {
    layout.entry_size = stride;
    head.Load(layout.EntryAt(count));
  };
  // The reading that fits the most entries so far.
  struct Reading {
    std::size_t fitting = 0;
    std::int64_t stride = kArcEntrySize;
    std::shared_ptr<const ArcCipher> cipher;
    std::string key_origin;
  } best;
  if (layout.magic != ArcMagic::kEncryptedArc) {
    for (const std::int64_t stride : StridesOf(layout.version)) {
      if (!table_in_file(stride)) continue;
      load(stride);
      const std::size_t fitting = EntriesThatFit(archive, table.head, layout, nullptr, table.files);
      if (fitting == count) return;
      if (fitting > best.fitting) best = {fitting, stride, nullptr, {}};
    }
    load(best.stride);
    ProbeWhatFits(archive, table.head, layout, nullptr, table.files);
    return;
  }
  if (key_given && (key_given->size() < kShortestArcKey || key_given->size() > kLongestArcKey)) {
    throw Error(ErrorKind::kArcKeyLength);
  }
  // A table that no stride fits in the file is an archive cut short, whatever its key.
  const std::vector<std::int64_t> strides = StridesOf(layout.version);
  if (std::none_of(strides.begin(), strides.end(), table_in_file)) throw Error(ErrorKind::kStreamRead);
  // The head decrypted under one key, up to the end of one reading's table.
  std::vector<std::uint8_t> plain;
  auto decrypt = [&](const ArcCipher& cipher) {
    plain = table.head;
    const std::size_t end = std::min(plain.size(), static_cast<std::size_t>(layout.EntryAt(count)));
    if (end > table_start) cipher.Decrypt(std::span(plain).subspan(table_start, end - table_start));
  };
  // Where no entry fits under any key, a key under which the first name reads as a name
  // opens the archive.
  Reading named;
  for (ArcKey& key : ArcKeysToTry(key_given)) {
    auto cipher = std::make_shared<const ArcCipher>(key.key);
    for (const std::int64_t stride : strides) {
      if (!table_in_file(stride)) continue;
      load(stride);
      decrypt(*cipher);
      const std::size_t fitting = EntriesThatFit(archive, plain, layout, cipher.get(), table.files);
      if (fitting == count) {
        table.cipher = std::move(cipher);
        layout.key_origin = std::move(key.origin);
        table.head = std::move(plain);
        return;
      }
      if (fitting > best.fitting) best = {fitting, stride, cipher, key.origin};
      constexpr std::size_t kLeastTrustedName = 4;
      if (!named.cipher && stride == kArcEntrySize && plain.size() >= table_start + 64 &&
          NameFits(plain, layout.header_size, 64, kLeastTrustedName)) {
        named = {0, stride, cipher, key.origin};
      }
    }
  }
  if (!best.cipher) best = std::move(named);
  if (!best.cipher) throw Error(ErrorKind::kUnknownArcKey);
  table.cipher = std::move(best.cipher);
  layout.key_origin = std::move(best.key_origin);
  load(best.stride);
  decrypt(*table.cipher);
  ProbeWhatFits(archive, plain, layout, table.cipher.get(), table.files);
  table.head = std::move(plain);
}

}  // namespace

const ArcMagicRow& ArcLayout::MagicRow() const {
  for (const ArcMagicRow& row : kArcMagicRows) {
    if (row.kind == magic) return row;
  }
  return kArcMagicRows[0];
}

std::int64_t ArcLayout::NameSize() const {
  for (const ArcEntryRow& row : kArcEntryRows) {
    if (row.entry_size == entry_size) return row.name_size;
  }
  return 64;
}

std::int64_t ArcLayout::ContentLength(std::uint32_t size_field) const {
  switch (size_coding) {
    case SizeCoding::kOverFlags: return size_field >> 3;
    case SizeCoding::kWhole: return size_field;
    case SizeCoding::kUnderFlags: break;
  }
  return size_field & kSizeFieldLengthBits;
}

std::uint32_t ArcLayout::WithContentLength(std::uint32_t size_field, std::int64_t length) const {
  const auto bits = static_cast<std::uint32_t>(length);
  switch (size_coding) {
    case SizeCoding::kOverFlags: return (size_field & 7u) | (bits << 3);
    case SizeCoding::kWhole: return bits;
    case SizeCoding::kUnderFlags: break;
  }
  return (size_field & ~kSizeFieldLengthBits) | (bits & kSizeFieldLengthBits);
}

std::int64_t ArcLayout::LongestContent() const {
  return size_coding == SizeCoding::kWhole ? UINT32_MAX : kSizeFieldLengthBits;
}

bool ArcLayout::IsPlainVersion7() const {
  return magic == ArcMagic::kArc && version == 7 && header_size == kArcHeaderSize && entry_size == kArcEntrySize;
}

int ArcLayout::RebuildWindowBits(int source_window_bits) const {
  return IsPlainVersion7() ? kDefaultWindowBits : source_window_bits;
}

std::string ArcLayout::Describe() const {
  std::string text(MagicRow().name);
  text += " version ";
  if (version < 10) {
    text += std::to_string(version);
  } else {
    constexpr char kDigits[] = "0123456789abcdef";
    text += "0x";
    if (version > 0xFF) text += kDigits[(version >> 12) & 0xF], text += kDigits[(version >> 8) & 0xF];
    text += kDigits[(version >> 4) & 0xF];
    text += kDigits[version & 0xF];
  }
  text += ", " + std::to_string(header_size) + "-byte header, " + std::to_string(entry_size) + "-byte entries";
  if (magic == ArcMagic::kEncryptedArc) text += ", Blowfish with the " + key_origin;
  return text;
}

std::optional<ArcTable> ReadArcLayout(const ByteSource& archive, const std::optional<std::string>& key) {
  ArcTable table;
  ArcLayout& layout = table.layout;
  Head head(archive, table.head);
  head.Load(kArcHeaderSize);
  // Header: magic, version, entry count, in the byte order the magic tells.
  const auto magic = ReadField<std::int32_t>(table.head, 0, TByteOrder::boLittleEndian);
  if (magic == kReferencesMagic) throw Error(ErrorKind::kReferenceArchive);
  const ArcMagicRow* magic_row = MagicRowOf(magic);
  if (magic_row == nullptr) return std::nullopt;
  layout.magic = magic_row->kind;
  const TByteOrder order = magic_row->order;
  const auto version = ReadField<std::uint16_t>(table.head, 4, order);
  const ArcVersionRow* version_row = VersionRowOf(version);
  if (version_row == nullptr) return std::nullopt;
  layout.version = version;
  layout.header_size = version_row->header_size;
  layout.size_coding = magic_row->sizes_over_flags ? SizeCoding::kOverFlags : version_row->size_coding;

  table.FileCount = ReadField<std::int16_t>(table.head, 6, order);
  if (table.FileCount < 0) return table;
  table.files.resize(static_cast<std::size_t>(table.FileCount));
  DetectLayout(archive, head, table, key);
  return table;
}

void ReadArcEntries(const ByteSource& archive, ArcTable& table) {
  if (table.FileCount < 0) throw Error(ErrorKind::kRangeCheck);
  const ArcLayout& layout = table.layout;
  const TByteOrder order = layout.Order();
  Head head(archive, table.head);
  // The 3DS versions' header word, too.
  if (archive.Size() < layout.header_size) throw Error(ErrorKind::kStreamRead);

  const std::int64_t table_end = layout.EntryAt(table.files.size());
  head.Load(table_end);
  std::vector<std::pair<std::size_t, std::size_t>> names(table.files.size());
  NameReader name_reader(head);
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const std::int64_t p = layout.EntryAt(i);
    names[i] = name_reader.Read(p, layout.IsPlainVersion7() ? 0 : static_cast<std::size_t>(layout.NameSize()));
    // Entry: the name's field, TypeHash, ZSize, the size field, Offset. The head may have
    // grown past the table while the name was read.
    const auto entry = std::span<const std::uint8_t>(table.head).first(
        std::min<std::size_t>(table.head.size(), static_cast<std::size_t>(table_end)));
    table.files[i].TypeHash = ReadField<std::uint32_t>(entry, static_cast<std::size_t>(p + layout.TypeHashField()), order);
    table.files[i].ZSize = ReadField<std::int32_t>(entry, static_cast<std::size_t>(p + layout.ZSizeField()), order);
    table.files[i].Offset = ReadField<std::int32_t>(entry, static_cast<std::size_t>(p + layout.OffsetField()), order);
  }
  const char* base = reinterpret_cast<const char*>(table.head.data());
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    table.files[i].Name = std::string_view(base + names[i].first, names[i].second - names[i].first);
  }
  TellStoredFromDeflated(archive, table);
}

std::optional<ArcTable> ReadArcTable(const ByteSource& archive, const std::optional<std::string>& key) {
  std::optional<ArcTable> table = ReadArcLayout(archive, key);
  if (table) ReadArcEntries(archive, *table);
  return table;
}

RangeStream EntryData(const ByteSource& archive, const TZFiles& file) {
  const std::int64_t size = archive.Size();
  // An empty stored entry holds nothing; no other packed size of 0 or less says where its data ends.
  if (file.ZSize == 0 && file.Stored) return RangeStream(archive, 0, 0);
  if (file.ZSize <= 0) return RangeStream(archive, 0, size);
  if (file.Offset < 0 || file.Offset > size || file.ZSize > size - file.Offset) {
    throw Error(ErrorKind::kStreamRead);
  }
  return RangeStream(archive, file.Offset, file.ZSize);
}

std::uint32_t SizeField(const ArcTable& table, std::size_t i) {
  return ReadField<std::uint32_t>(table.head, static_cast<std::size_t>(table.layout.EntryAt(i) + table.layout.SizeFieldAt()),
                                  table.layout.Order());
}

EntryStream::EntryStream(const ByteSource& archive, const ArcTable& table, const TZFiles& file)
    : range_(EntryData(archive, file)),
      size_(file.Stored ? std::min(range_.Size(), file.StoredLength) : range_.Size()),
      cipher_(table.cipher.get()) {}

std::int64_t EntryStream::Read(void* buffer, std::int64_t count) {
  count = Available(position_, size_, count);
  if (!cipher_) {
    range_.SetPosition(position_);
    const std::int64_t got = range_.Read(buffer, count);
    position_ += got;
    return got;
  }
  if (count <= 0) return 0;
  // Decrypted a piece of whole blocks at a time, from the block that holds the position.
  constexpr std::int64_t kPiece = 64 * 1024;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t served = 0;
  while (served < count) {
    if (position_ < pending_begin_ || position_ >= pending_begin_ + static_cast<std::int64_t>(pending_.size())) {
      const std::int64_t begin = position_ - position_ % static_cast<std::int64_t>(kCipherBlock);
      pending_.resize(kPiece);
      range_.SetPosition(begin);
      const std::int64_t got = range_.Read(pending_.data(), kPiece);
      if (got <= 0 || begin + got <= position_) {
        pending_.clear();
        break;
      }
      pending_.resize(static_cast<std::size_t>(got));
      cipher_->Decrypt(pending_);
      pending_begin_ = begin;
    }
    const auto at = static_cast<std::size_t>(position_ - pending_begin_);
    const auto now = static_cast<std::size_t>(std::min<std::int64_t>(count - served, static_cast<std::int64_t>(pending_.size() - at)));
    std::memcpy(out + served, pending_.data() + at, now);
    served += static_cast<std::int64_t>(now);
    position_ += static_cast<std::int64_t>(now);
  }
  return served;
}

ContentReader::ContentReader(Stream& data, bool stored) : data_(data) {
  if (!stored) inflater_.emplace(data);
}

std::size_t ContentReader::Read(std::span<std::uint8_t> buffer) {
  if (inflater_) return inflater_->Read(buffer);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::int64_t got = data_.Read(buffer.data() + filled, static_cast<std::int64_t>(buffer.size() - filled));
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

bool ContentReader::Complete() const { return !inflater_ || inflater_->Complete(); }

InflateOutcome ReadContentUpTo(Stream& data, bool stored, MemoryStream& dest, std::int64_t expected_size,
                               std::int64_t limit) {
  if (!stored) return InflateUpTo(data, dest, expected_size, limit);
  InflateOutcome outcome;
  const std::int64_t length = Available(data.Position(), data.Size(), data.Size());
  outcome.over_limit = length > limit;
  const std::int64_t take = outcome.over_limit ? limit : length;
  if (take > 0) dest.CopyFrom(data, take);
  outcome.length = dest.Size();
  outcome.complete = true;
  dest.SetPosition(0);
  return outcome;
}

}  // namespace zarc
