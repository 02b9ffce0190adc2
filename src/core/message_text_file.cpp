// Message text files in the folder.
#include "message_text_file.h"

#include <algorithm>
#include <string_view>

#include "error.h"
#include "platform.h"
#include "text_convert.h"

namespace zarc {

// Refused before the file is created, so no file is left for a layout that was not understood.
void WriteMessageText(const std::string& text_file_name, const GmdText& message_text) {
  if (!message_text.layout_understood) throw Error(ErrorKind::kGmdLayoutNotUnderstood, {text_file_name});
  platform::FileWriter file(text_file_name);
  file.Write(AsBytes(message_text.text));
  constexpr std::int64_t kBlockLines = 32768;
  std::string empty_lines;
  // Trailing empty lines go out in blocks of 32768 CR LF pairs built once, the last block cut to
  // what is left. For example, 70000 lines are written as 32768, 32768 and 4464, with no string as
  // large as the whole count.
  for (std::int64_t left = message_text.trailing_empty_lines; left > 0; left -= kBlockLines) {
    if (empty_lines.empty()) {
      for (std::int64_t i = 0; i < kBlockLines; ++i) empty_lines += kMessageLineEnd;
    }
    const auto lines = static_cast<std::size_t>(std::min(left, kBlockLines));
    file.Write(AsBytes(empty_lines).first(lines * kMessageLineEnd.size()));
  }
  file.Close();
}

// The whole file is read at once, refused past INT32_MAX bytes, and handed to MessageLines
// together with platform::DecodeAnsi.
MessageLines ReadMessageLines(const std::string& text_file_name) {
  return MessageLines(platform::ReadWholeFile(text_file_name, INT32_MAX), platform::DecodeAnsi);
}

std::vector<std::string> LoadMessageText(const std::string& text_file_name) {
  MessageLines text = ReadMessageLines(text_file_name);
  std::vector<std::string> lines;
  while (const auto line = text.Next()) lines.emplace_back(*line);
  return lines;
}

std::int32_t ImportGMD(const ByteSource& source, MemoryStream& target, const std::string& text_file_name) {
  // The text file is read and decoded before the GMD is touched, so a missing or badly encoded
  // file fails before any content is written to target.
  MessageLines lines = ReadMessageLines(text_file_name);
  return ImportGmdLines(source, target, lines, text_file_name);
}

}  // namespace zarc
