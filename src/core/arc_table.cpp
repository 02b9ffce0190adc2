// Reading the ARC header and entry table.
#include "arc_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "error.h"
#include "messages.h"
#include "byte_order.h"
#include "utils.h"
#include "text_convert.h"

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

// Names are zero-terminated strings that may run past their 64-byte field, up to the next
// zero byte of the file. Consecutive names often end at the same zero byte (a table with no
// zero bytes), so the last scan is remembered: a later name ending there is well-formed
// exactly when it starts on a character boundary. That keeps hostile tables linear.
class NameReader {
 public:
  explicit NameReader(Head& head) : head_(head) {}

  // Returns [start, end) of the name at p.
  std::pair<std::size_t, std::size_t> Read(std::int64_t at) {
    const auto& bytes = head_.bytes();
    if (at < 0 || at >= static_cast<std::int64_t>(bytes.size())) return {0, 0};
    const auto p = static_cast<std::size_t>(at);
    if (p >= scan_start_ && p < scan_end_) {
      if ((bytes[p] & 0xC0) == 0x80) throw Error(std::string(msg::kNoMapping));
      return {p, scan_end_};
    }
    const std::size_t end = head_.FindZero(p);
    if (!platform::IsWellFormedUtf8(std::span(head_.bytes()).subspan(p, end - p))) {
      throw Error(std::string(msg::kNoMapping));
    }
    scan_start_ = p;
    scan_end_ = end;
    return {p, end};
  }

 private:
  Head& head_;
  std::size_t scan_start_ = 0;
  std::size_t scan_end_ = 0;
};

}  // namespace

std::optional<ArcTable> ReadArcTable(const ByteSource& archive, Console& console) {
  ArcTable table;
  Head head(archive, table.head);
  head.Load(kArcHeaderSize);
  // Header: magic, version, entry count.
  const auto magic = ReadField<std::int32_t>(table.head, 0, kArcByteOrder);
  const auto version = ReadField<std::int16_t>(table.head, 4, kArcByteOrder);
  if (magic != kArcMagic || version != kArcVersion) return std::nullopt;

  const auto count = ReadField<std::int16_t>(table.head, 6, kArcByteOrder);
  console.WriteLine(std::string(msg::kFileCount) + std::to_string(count));
  console.WriteLine("");
  if (count < 0) throw Error(std::string(msg::kRangeCheck));

  const std::int64_t table_end = kArcHeaderSize + kArcEntrySize * count;
  head.Load(table_end);
  table.files.resize(static_cast<std::size_t>(count));
  std::vector<std::pair<std::size_t, std::size_t>> names(table.files.size());
  NameReader name_reader(head);
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const std::int64_t p = kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(i);
    names[i] = name_reader.Read(p);
    // Entry: the name's 64 bytes, ZSize, the size field, Offset. The head may have grown past
    // the table while the name was read.
    const auto entry = std::span<const std::uint8_t>(table.head).first(
        std::min<std::size_t>(table.head.size(), static_cast<std::size_t>(table_end)));
    table.files[i].ZSize = ReadField<std::int32_t>(entry, static_cast<std::size_t>(p + kEntryZSizeField), kArcByteOrder);
    table.files[i].Offset = ReadField<std::int32_t>(entry, static_cast<std::size_t>(p + kEntryOffsetField), kArcByteOrder);
  }
  const char* base = reinterpret_cast<const char*>(table.head.data());
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    table.files[i].Name = std::string_view(base + names[i].first, names[i].second - names[i].first);
  }
  return table;
}

RangeStream EntryData(const ByteSource& archive, const TZFiles& file) {
  const std::int64_t size = archive.Size();
  if (file.ZSize <= 0) return RangeStream(archive, 0, size);
  if (file.Offset < 0 || file.Offset > size || file.ZSize > size - file.Offset) {
    throw Error(std::string(msg::kStreamRead));
  }
  return RangeStream(archive, file.Offset, file.ZSize);
}

std::uint32_t SizeField(const ArcTable& table, std::size_t i) {
  return ReadField<std::uint32_t>(table.head, static_cast<std::size_t>(EntryFieldOffset(i, kEntrySizeField)), kArcByteOrder);
}

std::vector<NameCheck> CheckEntryNames(const std::vector<TZFiles>& files) {
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const TZFiles& file : files) names.push_back(file.Name);
  const std::vector<bool> leaving = NamesLeavingFolder(names);
  const std::vector<bool> controls = NamesHoldingControls(names);
  std::vector<NameCheck> checks(files.size(), NameCheck::kSafe);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A name with control characters is never printed as it is, not even in another error.
    if (controls[i]) {
      checks[i] = NameCheck::kHoldsControl;
    } else if (leaving[i]) {
      checks[i] = NameCheck::kLeavesFolder;
    }
  }
  return checks;
}

void RefuseName(std::string_view name, NameCheck check) {
  if (check == NameCheck::kHoldsControl) throw Error(msg::EntryNameHoldsControl(ShownText(name)));
  if (check == NameCheck::kLeavesFolder) throw Error(msg::EntryLeavesFolder(name));
}

}  // namespace zarc
