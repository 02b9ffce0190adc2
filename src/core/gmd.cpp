// GMD conversion.
#include "gmd.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "error.h"
#include "messages.h"
#include "byte_order.h"
#include "stream_helper.h"
#include "utils.h"
#include "platform.h"
#include "text_convert.h"

namespace zarc {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// The header fields that lead to the string block.
struct GmdHeader {
  std::int32_t RecordCount = 0;
  std::int32_t StringCount = 0;
  std::int32_t RecordDataSize = 0;
  std::int32_t StringBlockSize = 0;
  std::int32_t NameLength = 0;
  std::int64_t string_block = 0;  // may lie outside the file
};

constexpr TByteOrder kGmdByteOrder = TByteOrder::boLittleEndian;
constexpr std::size_t kStringBlockSizeField = 32;

// The header from offset 20 on, and where the string block starts. The sizes are summed in
// 32-bit arithmetic, as the format's own readers do, so they may wrap.
GmdHeader LocateStringBlock(std::span<const std::uint8_t> gmd) {
  GmdHeader h;
  h.RecordCount = ReadField<std::int32_t>(gmd, 20, kGmdByteOrder);
  h.StringCount = ReadField<std::int32_t>(gmd, 24, kGmdByteOrder);
  h.RecordDataSize = ReadField<std::int32_t>(gmd, 28, kGmdByteOrder);
  h.StringBlockSize = ReadField<std::int32_t>(gmd, kStringBlockSizeField, kGmdByteOrder);
  h.NameLength = ReadField<std::int32_t>(gmd, 36, kGmdByteOrder);
  h.string_block = 40 + static_cast<std::int32_t>(static_cast<std::uint32_t>(h.NameLength) + 1u);
  if (h.RecordCount > 0) {
    h.string_block += static_cast<std::int32_t>(static_cast<std::uint32_t>(h.RecordCount) * 32u + 2048u +
                                                static_cast<std::uint32_t>(h.RecordDataSize));
  }
  return h;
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
  if (at < 0) throw Error(std::string(msg::kStreamRead));
  const auto rest = bytes.subspan(static_cast<std::size_t>(at));
  const void* zero = std::memchr(rest.data(), 0, rest.size());
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest.data()) : rest.size();
  at += static_cast<std::int64_t>(zero ? length + 1 : length);
  return rest.first(length);
}

}  // namespace

GmdText BuildMessageText(const ByteSource& entry) {
  std::vector<std::uint8_t> copy;
  const auto gmd = WholeBytes(entry, copy);
  const GmdHeader h = LocateStringBlock(gmd);

  GmdText result;
  result.text = kUtf8Bom;
  std::int64_t left = std::max<std::int32_t>(h.StringCount, 0);
  const auto size = static_cast<std::int64_t>(gmd.size());
  for (std::int64_t at = h.string_block; left > 0 && at < size; --left) {
    result.text += TagLineBreaks(platform::DecodeUtf8Strict(ZeroTerminatedAt(gmd, at)));
    result.text += kLineEnd;
  }
  result.trailing_empty_lines = left;
  return result;
}

void WriteMessageText(const std::string& text_file_name, const GmdText& message_text) {
  platform::FileWriter file(text_file_name);
  file.Write(platform::AsBytes(message_text.text));
  constexpr std::int64_t kBlockLines = 32768;
  std::string empty_lines;
  for (std::int64_t left = message_text.trailing_empty_lines; left > 0; left -= kBlockLines) {
    if (empty_lines.empty()) {
      for (std::int64_t i = 0; i < kBlockLines; ++i) empty_lines += kLineEnd;
    }
    const auto lines = static_cast<std::size_t>(std::min(left, kBlockLines));
    file.Write(platform::AsBytes(empty_lines).first(lines * kLineEnd.size()));
  }
  file.Close();
}

namespace {

// The lines of a message text file, handed out one at a time: a file of millions of empty
// lines costs its bytes, not a string for each line. The whole text is decoded (and a UTF-8
// text checked) when the file is read, so its errors come before any line.
class MessageLines {
 public:
  // A text larger than an entry can hold is refused unread.
  explicit MessageLines(const std::string& text_file_name) : bytes_(platform::ReadWholeFile(text_file_name, INT32_MAX)) {
    const std::span<const std::uint8_t> all(bytes_);
    auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
      return all.size() >= mark.size() && std::equal(mark.begin(), mark.end(), all.begin());
    };
    if (starts_with({0xEF, 0xBB, 0xBF})) {
      if (!platform::IsWellFormedUtf8(all.subspan(3))) throw Error(std::string(msg::kNoMapping));
      text_ = std::string_view(reinterpret_cast<const char*>(bytes_.data()) + 3, bytes_.size() - 3);
    } else {
      if (starts_with({0xFF, 0xFE})) {
        decoded_ = platform::DecodeUtf16(all.subspan(2), false);
        from_utf16_ = true;
      } else if (starts_with({0xFE, 0xFF})) {
        decoded_ = platform::DecodeUtf16(all.subspan(2), true);
        from_utf16_ = true;
      } else {
        decoded_ = platform::DecodeAnsi(all);
      }
      std::vector<std::uint8_t>().swap(bytes_);
      text_ = decoded_;
    }
    text_ = text_.substr(0, text_.find('\0'));
  }
  MessageLines(const MessageLines&) = delete;
  MessageLines& operator=(const MessageLines&) = delete;

  // True when the text came from UTF-16: a lone surrogate in it must be encoded again.
  bool FromUtf16() const { return from_utf16_; }
  // The text's bytes: the most its lines and their zero bytes take, with one more.
  std::size_t TextSize() const { return text_.size(); }

  // The next line, or nothing after the last one.
  std::optional<std::string_view> Next() {
    if (at_ >= text_.size()) return std::nullopt;
    const std::size_t end = std::min(text_.find_first_of("\r\n", at_), text_.size());
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end + ((end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n') ? 2 : 1);
    return line;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string decoded_;
  std::string_view text_;
  std::size_t at_ = 0;
  bool from_utf16_ = false;
};

// Writes a line as a zero-terminated message, its tags as CR LF. A line of a UTF-8 or ANSI
// text is well-formed UTF-8 already and goes out without a copy.
void AppendMessage(MemoryStream& target, std::string_view line, bool from_utf16) {
  if (from_utf16) {
    const std::string message = platform::EncodeUtf8(SwapLineBreakTag(line));
    target.WriteBuffer(message.data(), static_cast<std::int64_t>(message.size()));
  } else {
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(kLineBreakTag, from)) != std::string_view::npos; from = at + kLineBreakTag.size()) {
      target.WriteBuffer(line.data() + from, static_cast<std::int64_t>(at - from));
      target.WriteBuffer(kLineEnd.data(), static_cast<std::int64_t>(kLineEnd.size()));
    }
    target.WriteBuffer(line.data() + from, static_cast<std::int64_t>(line.size() - from));
  }
  const char zero = 0;
  target.WriteBuffer(&zero, 1);
}

}  // namespace

std::vector<std::string> LoadMessageText(const std::string& text_file_name) {
  MessageLines text(text_file_name);
  std::vector<std::string> lines;
  while (const auto line = text.Next()) lines.emplace_back(*line);
  return lines;
}

std::int32_t ImportGMD(const ByteSource& source, MemoryStream& target, const std::string& text_file_name) {
  MessageLines lines(text_file_name);
  std::vector<std::uint8_t> copy;
  ByteView gmd(WholeBytes(source, copy));
  const GmdHeader h = LocateStringBlock(gmd.Contiguous());
  const std::int64_t string_block = h.string_block;

  // Room for all at once, so that a long text is not copied while the content grows: each
  // line's zero byte takes the place of its line end, and a tag is longer than its CR LF.
  const std::int64_t in_front = string_block > 0 ? std::min(string_block, gmd.Size()) : gmd.Size();
  target.Bytes().reserve(static_cast<std::size_t>(in_front) + lines.TextSize() + 1);
  // Everything in front of the strings; a block at 0 or before means the whole file.
  target.CopyFrom(gmd, string_block);
  for (std::int32_t i = 0; i < h.StringCount; ++i) {
    // Running out at line i means the file has i lines.
    const auto line = lines.Next();
    if (!line) throw Error(msg::ListIndexOutOfBounds(i));
    AppendMessage(target, *line, lines.FromUtf16());
  }
  const auto string_block_size = static_cast<std::int32_t>(target.Position() - string_block);
  std::uint8_t field[4];
  StoreInteger(field, string_block_size, kGmdByteOrder);
  target.SetPosition(kStringBlockSizeField);
  target.WriteBuffer(field, sizeof field);
  return static_cast<std::int32_t>(target.Size());
}

}  // namespace zarc
