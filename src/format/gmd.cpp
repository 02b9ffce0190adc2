// GMD conversion.
#include "gmd.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "error.h"
#include "byte_order.h"
#include "line_break_tag.h"
#include "unicode.h"

namespace zarc {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The header fields that lead to the string block, from the label count on.
struct GmdHeader {
  std::int32_t RecordCount = 0;
  std::int32_t StringCount = 0;
  std::int32_t RecordDataSize = 0;
  std::int32_t StringBlockSize = 0;
  std::int32_t NameLength = 0;
};

constexpr std::int32_t kVersion64Or32Bit = 0x00010302;
constexpr std::int32_t kVersionShortEntries = 0x00010201;
constexpr std::int32_t kVersionShortHeader = 0x00010101;

// The fields end the header: label count, string count, label block size, string block size,
// name length.
constexpr std::size_t kHeaderFieldsSize = 20;

GmdHeader ReadHeader(std::span<const std::uint8_t> gmd, std::size_t header_size, TByteOrder order) {
  const std::size_t at = header_size - kHeaderFieldsSize;
  GmdHeader h;
  h.RecordCount = ReadField<std::int32_t>(gmd, at, order);
  h.StringCount = ReadField<std::int32_t>(gmd, at + 4, order);
  h.RecordDataSize = ReadField<std::int32_t>(gmd, at + 8, order);
  h.StringBlockSize = ReadField<std::int32_t>(gmd, at + 12, order);
  h.NameLength = ReadField<std::int32_t>(gmd, at + 16, order);
  return h;
}

std::size_t StringBlockSizeField(const GmdLayout& layout) { return layout.header_size - 8; }

// The layouts of the games as rows that detection and reading consult; adding a layout is
// adding a row (and its test rows).

// One row per kind of label entry: its size, and the bucket block after the entries.
struct LabelEntriesRow {
  GmdLabelEntries entries;
  std::int64_t entry_size;
  std::int64_t bucket_block_size;
};
constexpr LabelEntriesRow kLabelEntriesRows[] = {
    {GmdLabelEntries::kWide, 32, 256 * 8},
    {GmdLabelEntries::kNarrow, 20, 256 * 4},
    {GmdLabelEntries::kShort, 8, 0},
    {GmdLabelEntries::kNone, 0, 0},
};

const LabelEntriesRow& LabelEntriesRowOf(GmdLabelEntries entries) {
  for (const LabelEntriesRow& row : kLabelEntriesRows) {
    if (row.entries == entries) return row;
  }
  return kLabelEntriesRows[0];
}

// One row per version: its header, and the label entries its files may have, in the order
// they are tried.
struct GmdVersionRow {
  std::int32_t version;
  std::size_t header_size;
  // False: a little-endian file is read as the 64-bit layout always was, its sizes taken on
  // trust unless they add up as another candidate only.
  bool own_layout;
  std::vector<GmdLabelEntries> candidates;
};

const GmdVersionRow& GmdVersionRowOf(std::int32_t version) {
  static const GmdVersionRow kRows[] = {
      {kVersion64Or32Bit, 40, false, {GmdLabelEntries::kWide, GmdLabelEntries::kNarrow}},
      {kVersionShortEntries, 40, true, {GmdLabelEntries::kShort}},
      // A peer's user read such a file once its label count was zeroed, so it may have no entries.
      {kVersionShortHeader, 32, true, {GmdLabelEntries::kNone, GmdLabelEntries::kShort}},
  };
  // Any other version: the 64-bit layout.
  static const GmdVersionRow kOther = {0, 40, false, {GmdLabelEntries::kWide}};
  for (const GmdVersionRow& row : kRows) {
    if (row.version == version) return row;
  }
  return kOther;
}

// Where the 64-bit layout's string block starts. The sizes are summed in 32-bit arithmetic,
// as the format's own readers do, so they may wrap.
std::int64_t StringBlockAsBefore(const GmdHeader& h) {
  std::int64_t string_block =
      std::int64_t{40} + static_cast<std::int32_t>(static_cast<std::uint32_t>(h.NameLength) + 1u);
  if (h.RecordCount > 0) {
    string_block += static_cast<std::int32_t>(static_cast<std::uint32_t>(h.RecordCount) * 32u + 2048u +
                                              static_cast<std::uint32_t>(h.RecordDataSize));
  }
  return string_block;
}

// Where the string block starts when the label entries are as given, summed without wrapping;
// nothing when a size is negative.
std::optional<std::int64_t> StringBlockOf(const GmdHeader& h, std::size_t header_size, GmdLabelEntries entries) {
  if (h.RecordCount < 0 || h.RecordDataSize < 0 || h.StringBlockSize < 0 || h.NameLength < 0) return std::nullopt;
  const LabelEntriesRow& row = LabelEntriesRowOf(entries);
  // Without labels there are no buckets either.
  const std::int64_t bucket_block_size = h.RecordCount == 0 ? 0 : row.bucket_block_size;
  return static_cast<std::int64_t>(header_size) + h.NameLength + 1 + h.RecordCount * row.entry_size +
         bucket_block_size + h.RecordDataSize;
}

std::optional<std::int64_t> StringBlockIfSizesAddUp(const GmdHeader& h, std::size_t header_size,
                                                    GmdLabelEntries entries, std::int64_t file_size) {
  const auto start = StringBlockOf(h, header_size, entries);
  if (!start || *start + h.StringBlockSize != file_size) return std::nullopt;
  return start;
}

// The key pairs of encrypted string blocks: byte i is XORed with first[i % n] ^ second[i % n].
struct XorKeyPair {
  std::string_view first;
  std::string_view second;
};
constexpr XorKeyPair kXorKeyPairs[] = {
    {"fjfajfahajra;tira9tgujagjjgajgoa", "mva;eignhpe/dfkfjgp295jtugkpejfu"},
    {"e43bcc7fcab+a6c4ed22fcd433/9d2e6cb053fa462-463f3a446b19",
     "861f1dca05a0;9ddd5261e5dcc@6b438e6c.8ba7d71c*4fd11f3af1"},
};
static_assert(kXorKeyPairs[0].first.size() == kXorKeyPairs[0].second.size() &&
              kXorKeyPairs[1].first.size() == kXorKeyPairs[1].second.size());

// Encrypts or decrypts: the cipher is its own inverse.
void XorStrings(std::span<std::uint8_t> block, int key_pair) {
  const XorKeyPair& key = kXorKeyPairs[key_pair];
  const std::size_t n = key.first.size();
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] ^= static_cast<std::uint8_t>(key.first[i % n] ^ key.second[i % n]);
  }
}

// True when block begins with count zero-terminated strings, each UTF-8 when asked.
bool HoldsStrings(std::span<const std::uint8_t> block, std::int32_t count, bool utf8) {
  std::size_t at = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (at >= block.size()) return false;
    const void* zero = std::memchr(block.data() + at, 0, block.size() - at);
    if (!zero) return false;
    const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - block.data());
    if (utf8 && !IsWellFormedUtf8(block.subspan(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

// A GMD's layout, where its strings start, and the string block in clear when it is encrypted.
struct StringBlock {
  GmdLayout layout;
  GmdHeader header;
  std::int64_t start = 0;  // may lie outside the file when the layout is not checked
  std::vector<std::uint8_t> clear;
};

// Fills in how the strings of a layout whose sizes add up are stored. A block that ends in 0
// and holds the counted strings as UTF-8 is plain. Otherwise it is encrypted with the first
// key pair under which it does so (a wrong pair leaves few zero bytes and broken UTF-8); a
// block that ends in 0 may be encrypted too, where a pair's two keys share the last byte.
// Failing both, a plain block holding the counted strings is kept, for the encoding error of
// its broken message. False when the counted strings are not there either way.
bool FindCountedStrings(std::span<const std::uint8_t> gmd, StringBlock& found) {
  const auto block = gmd.subspan(static_cast<std::size_t>(found.start));
  const std::int32_t count = found.header.StringCount;
  if (count < 0) return false;
  const bool may_be_plain = block.empty() || block.back() == 0;
  if (may_be_plain && HoldsStrings(block, count, true)) return true;
  for (int pair = 0; pair < static_cast<int>(std::size(kXorKeyPairs)) && !block.empty(); ++pair) {
    std::vector<std::uint8_t> clear(block.begin(), block.end());
    XorStrings(clear, pair);
    if (clear.back() == 0 && HoldsStrings(clear, count, true)) {
      found.layout.key_pair = pair;
      found.clear = std::move(clear);
      return true;
    }
  }
  return may_be_plain && HoldsStrings(block, count, false);
}

// found read as the given label entries, whose sizes add up with its string block at start;
// nothing when the counted strings are not there.
std::optional<StringBlock> Checked(std::span<const std::uint8_t> gmd, StringBlock found, GmdLabelEntries entries,
                                   std::int64_t start) {
  found.layout.label_entries = entries;
  found.layout.checked = true;
  found.start = start;
  if (!FindCountedStrings(gmd, found)) return std::nullopt;
  return found;
}

// The layout and string block of gmd; nothing when the layout is not understood. Throws
// "Stream read error" for a header cut short.
std::optional<StringBlock> LocateStringBlock(std::span<const std::uint8_t> gmd) {
  StringBlock found;
  GmdLayout& layout = found.layout;
  if (ReadField<std::int32_t>(gmd, 0, TByteOrder::boLittleEndian) == kGmdMagicBigEndian) {
    layout.byte_order = TByteOrder::boBigEndian;
  }
  layout.version = ReadField<std::int32_t>(gmd, 4, layout.byte_order);
  const GmdVersionRow& row = GmdVersionRowOf(layout.version);
  layout.header_size = row.header_size;
  const GmdHeader& h = found.header = ReadHeader(gmd, layout.header_size, layout.byte_order);
  const auto file_size = static_cast<std::int64_t>(gmd.size());
  const bool may_be_narrow = std::find(row.candidates.begin(), row.candidates.end(), GmdLabelEntries::kNarrow) !=
                             row.candidates.end();

  // A little-endian file of a version without a layout of its own is read as the 64-bit
  // layout always was, unless its sizes add up as the 32-bit layout only, or they add up as
  // neither and the 64-bit reading would find no string where the 32-bit one could (it would
  // give empty lines only).
  if (layout.byte_order == TByteOrder::boLittleEndian && !row.own_layout) {
    if (may_be_narrow && h.RecordCount > 0 &&
        !StringBlockIfSizesAddUp(h, layout.header_size, GmdLabelEntries::kWide, file_size)) {
      const auto narrow = StringBlockOf(h, layout.header_size, GmdLabelEntries::kNarrow);
      if (narrow && *narrow + h.StringBlockSize == file_size) {
        return Checked(gmd, found, GmdLabelEntries::kNarrow, *narrow);
      }
      if (narrow && *narrow <= file_size && StringBlockAsBefore(h) > file_size) return std::nullopt;
    }
    found.start = StringBlockAsBefore(h);
    return found;
  }

  for (const GmdLabelEntries entries : row.candidates) {
    if (const auto start = StringBlockIfSizesAddUp(h, layout.header_size, entries, file_size)) {
      return Checked(gmd, found, entries, *start);
    }
  }
  return std::nullopt;
}

// The whole of a source: its memory, or its bytes read into copy.
std::span<const std::uint8_t> WholeBytes(const ByteSource& source, std::vector<std::uint8_t>& copy) {
  const auto whole = source.Contiguous();
  if (!whole.empty() || source.Size() == 0) return whole;
  copy.resize(static_cast<std::size_t>(source.Size()));
  copy.resize(source.ReadAt(0, copy));
  return copy;
}

// The zero-terminated string at *at, up to the end when no zero follows; *at moves past its
// zero byte. A negative position is a read before the start.
std::span<const std::uint8_t> ZeroTerminatedAt(std::span<const std::uint8_t> bytes, std::int64_t& at) {
  if (at < 0) throw Error(ErrorKind::kStreamRead);
  const auto rest = bytes.subspan(static_cast<std::size_t>(at));
  const void* zero = std::memchr(rest.data(), 0, rest.size());
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest.data()) : rest.size();
  at += static_cast<std::int64_t>(zero ? length + 1 : length);
  return rest.first(length);
}

}  // namespace

std::optional<GmdLayout> DetectGmdLayout(std::span<const std::uint8_t> gmd) {
  const std::optional<StringBlock> strings = LocateStringBlock(gmd);
  if (!strings) return std::nullopt;
  return strings->layout;
}

GmdText BuildMessageText(const ByteSource& entry) {
  std::vector<std::uint8_t> copy;
  const auto gmd = WholeBytes(entry, copy);
  const std::optional<StringBlock> strings = LocateStringBlock(gmd);
  GmdText result;
  if (!strings) {
    result.layout_understood = false;
    return result;
  }
  const bool encrypted = strings->layout.key_pair >= 0;
  const std::span<const std::uint8_t> bytes = encrypted ? std::span<const std::uint8_t>(strings->clear) : gmd;
  result.text = kUtf8Bom;
  std::int64_t left = std::max<std::int32_t>(strings->header.StringCount, 0);
  const auto size = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t at = encrypted ? 0 : strings->start; left > 0 && at < size; --left) {
    result.text += TagLineBreaks(DecodeUtf8Strict(ZeroTerminatedAt(bytes, at)));
    result.text += kMessageLineEnd;
  }
  result.trailing_empty_lines = left;
  return result;
}

MessageLines::MessageLines(std::vector<std::uint8_t> bytes, AnsiDecoder decode_ansi) : bytes_(std::move(bytes)) {
  const std::span<const std::uint8_t> all(bytes_);
  auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
    return all.size() >= mark.size() && std::equal(mark.begin(), mark.end(), all.begin());
  };
  auto as_text = [&](std::size_t from) {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + from, bytes_.size() - from);
  };
  if (starts_with({0xEF, 0xBB, 0xBF})) {
    if (!IsWellFormedUtf8(all.subspan(3))) throw Error(ErrorKind::kNoMapping);
    text_ = as_text(3);
  } else if (!starts_with({0xFF, 0xFE}) && !starts_with({0xFE, 0xFF}) && IsWellFormedUtf8(all)) {
    // What today's editors save by default. A text in the ANSI code page is valid UTF-8
    // only in rare cases beyond plain ASCII, which reads the same either way.
    text_ = as_text(0);
  } else {
    if (starts_with({0xFF, 0xFE})) {
      decoded_ = DecodeUtf16(all.subspan(2), false);
      from_utf16_ = true;
    } else if (starts_with({0xFE, 0xFF})) {
      decoded_ = DecodeUtf16(all.subspan(2), true);
      from_utf16_ = true;
    } else {
      decoded_ = decode_ansi(all);
    }
    std::vector<std::uint8_t>().swap(bytes_);
    text_ = decoded_;
  }
  text_ = text_.substr(0, text_.find('\0'));
}

std::optional<std::string_view> MessageLines::Next() {
  if (at_ >= text_.size()) return std::nullopt;
  const std::size_t end = std::min(text_.find_first_of("\r\n", at_), text_.size());
  const std::string_view line = text_.substr(at_, end - at_);
  at_ = end + ((end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n') ? 2 : 1);
  return line;
}

namespace {

// Writes a line as a zero-terminated message, its tags as CR LF. A line of a UTF-8 or ANSI
// text is well-formed UTF-8 already and goes out without a copy.
void AppendMessage(MemoryStream& target, std::string_view line, bool from_utf16) {
  if (from_utf16) {
    const std::string message = EncodeUtf8(SwapLineBreakTag(line));
    target.WriteBuffer(message.data(), static_cast<std::int64_t>(message.size()));
  } else {
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(kLineBreakTag, from)) != std::string_view::npos; from = at + kLineBreakTag.size()) {
      target.WriteBuffer(line.data() + from, static_cast<std::int64_t>(at - from));
      target.WriteBuffer(kMessageLineEnd.data(), static_cast<std::int64_t>(kMessageLineEnd.size()));
    }
    target.WriteBuffer(line.data() + from, static_cast<std::int64_t>(line.size() - from));
  }
  const char zero = 0;
  target.WriteBuffer(&zero, 1);
}

}  // namespace

std::int32_t ImportGmdLines(const ByteSource& source, MemoryStream& target, MessageLines& lines,
                            std::string_view text_name) {
  std::vector<std::uint8_t> copy;
  ByteView gmd(WholeBytes(source, copy));
  const std::optional<StringBlock> strings = LocateStringBlock(gmd.Contiguous());
  if (!strings) throw Error(ErrorKind::kGmdLayoutNotUnderstood, {text_name});
  const std::int64_t string_block = strings->start;

  // Room for all at once, so that a long text is not copied while the content grows: each
  // line's zero byte takes the place of its line end, and a tag is longer than its CR LF.
  const std::int64_t in_front = string_block > 0 ? std::min(string_block, gmd.Size()) : gmd.Size();
  target.Bytes().reserve(static_cast<std::size_t>(in_front) + lines.TextSize() + 1);
  // Everything in front of the strings; a block at 0 or before means the whole file.
  target.CopyFrom(gmd, string_block);
  for (std::int32_t i = 0; i < strings->header.StringCount; ++i) {
    // Running out at line i means the file has i lines.
    const auto line = lines.Next();
    if (!line) throw Error(ErrorKind::kListIndexOutOfBounds, {std::to_string(i)});
    AppendMessage(target, *line, lines.FromUtf16());
  }
  // A line pressed in two would move every later message down a line and drop the last.
  const std::int64_t messages = std::max<std::int32_t>(strings->header.StringCount, 0);
  std::int64_t line_count = messages;
  for (std::int64_t at = messages + 1; const auto line = lines.Next(); ++at) {
    if (!line->empty()) line_count = at;
  }
  auto counted = [](std::int64_t n, std::string_view what) {
    return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
  };
  if (line_count > messages) {
    throw Error(ErrorKind::kTooManyLines, {text_name, counted(line_count, "line"), counted(messages, "message")});
  }
  if (strings->layout.key_pair >= 0) {
    XorStrings(std::span(target.Bytes()).subspan(static_cast<std::size_t>(string_block)), strings->layout.key_pair);
  }
  const auto string_block_size = static_cast<std::int32_t>(target.Position() - string_block);
  std::uint8_t field[4];
  StoreInteger(field, string_block_size, strings->layout.byte_order);
  target.SetPosition(static_cast<std::int64_t>(StringBlockSizeField(strings->layout)));
  target.WriteBuffer(field, sizeof field);
  return static_cast<std::int32_t>(target.Size());
}

}  // namespace zarc
