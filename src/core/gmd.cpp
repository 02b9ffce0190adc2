// GMD conversion.
#include "core/gmd.h"

#include <algorithm>
#include <string_view>

#include "core/error.h"
#include "core/messages.h"
#include "core/stream_helper.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "platform/text_convert.h"

namespace zarc {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// The header fields that lead to the string block.
struct TGmdHeader {
  std::int32_t RecordCount = 0;
  std::int32_t StringCount = 0;
  std::int32_t RecordDataSize = 0;
  std::int32_t StringBlockSize = 0;
  std::int32_t NameLength = 0;
};

// Reads the header at offset 20 and leaves the stream at the string block. The sizes are
// summed in 32-bit arithmetic, as the format's own readers do, so they may wrap.
TGmdHeader LocateStringBlock(TStream& gmd) {
  TFileLoader loader(gmd);
  TGmdHeader h;
  gmd.SetPosition(20);
  loader.ReadInt32(h.RecordCount);
  loader.ReadInt32(h.StringCount);
  loader.ReadInt32(h.RecordDataSize);
  loader.ReadInt32(h.StringBlockSize);
  loader.ReadInt32(h.NameLength);
  gmd.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(h.NameLength) + 1u));
  if (h.RecordCount > 0) {
    gmd.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(h.RecordCount) * 32u + 2048u +
                                       static_cast<std::uint32_t>(h.RecordDataSize)));
  }
  return h;
}

}  // namespace

TMessageText BuildMessageText(TStream& entry) {
  TFileLoader loader(entry);
  const TGmdHeader h = LocateStringBlock(entry);

  TMessageText result;
  result.text = kUtf8Bom;
  std::int64_t left = std::max<std::int32_t>(h.StringCount, 0);
  std::string message;
  for (; left > 0 && entry.Position() < entry.Size(); --left) {
    loader.ReadUTF8String(message);
    result.text += TagLineBreaks(message);
    result.text += kLineEnd;
  }
  result.trailing_empty_lines = left;
  return result;
}

void WriteMessageText(const std::string& text_file_name, const TMessageText& message_text) {
  platform::TFileWriter file(text_file_name);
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

void ExportGMD(TStream& entry, const std::string& text_file_name) {
  WriteMessageText(text_file_name, BuildMessageText(entry));
}

std::vector<std::string> LoadMessageText(const std::string& text_file_name) {
  const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(text_file_name);
  const std::span<const std::uint8_t> all(bytes);
  auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
    return all.size() >= mark.size() && std::equal(mark.begin(), mark.end(), all.begin());
  };
  std::string text;
  if (starts_with({0xEF, 0xBB, 0xBF})) {
    text = platform::DecodeUtf8Strict(all.subspan(3));
  } else if (starts_with({0xFF, 0xFE})) {
    text = platform::DecodeUtf16(all.subspan(2), false);
  } else if (starts_with({0xFE, 0xFF})) {
    text = platform::DecodeUtf16(all.subspan(2), true);
  } else {
    text = platform::DecodeAnsi(all);
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
      lines.emplace_back(text, begin);
      break;
    }
    lines.emplace_back(text, begin, end - begin);
    begin = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::int32_t ImportGMD(TStream& source, TMemoryStream& target, const std::string& text_file_name) {
  const std::vector<std::string> lines = LoadMessageText(text_file_name);
  const TGmdHeader h = LocateStringBlock(source);
  const std::int64_t string_block = source.Position();

  source.SetPosition(0);
  target.CopyFrom(source, string_block);
  TFileLoader writer(target);
  for (std::int32_t i = 0; i < h.StringCount; ++i) {
    if (static_cast<std::size_t>(i) >= lines.size()) throw TError(msg::ListIndexOutOfBounds(i));
    writer.WriteUTF8String(SwapLineBreakTag(lines[static_cast<std::size_t>(i)]), true);
  }
  const auto string_block_size = static_cast<std::int32_t>(target.Position() - string_block);
  target.SetPosition(32);
  writer.WriteInt32(string_block_size);
  return static_cast<std::int32_t>(target.Size());
}

}  // namespace zarc
