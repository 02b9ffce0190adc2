// Entry files by magic.
#include "entry_file.h"

#include <algorithm>

#include "error.h"
#include "message_text_file.h"
#include "messages.h"
#include "platform.h"
#include "stream_helper.h"
#include "entry_paths.h"
#include "entry_names.h"
#include "zlib_codec.h"

namespace zarc {

EntryKind ClassifyContent(Stream& content) {
  TFileLoader loader(content);
  content.SetPosition(0);
  EntryKind kind;
  std::string file_magic;
  loader.GetUTF8String(0, file_magic, 3);
  std::int32_t magic = 0;
  loader.GetInt32(0, magic);
  kind.is_gmd = magic == kGmdMagic || magic == kGmdMagicBigEndian;
  for (char& c : file_magic) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  kind.extension = std::move(file_magic);
  return kind;
}

std::string SafeExtension(std::string_view extension) {
  std::string safe(extension.substr(0, extension.find('\0')));
  for (char& c : safe) {
    if (IsControlCharacter(c) || platform::IsPathDelimiter(c) || platform::IsNameSplitter(c)) c = '_';
  }
  return safe;
}

std::string EntryFileName(const std::string& path, const EntryKind& kind) {
  return kind.is_gmd ? path + ".txt" : path + "." + SafeExtension(kind.extension);
}

ConvertedText ConvertContent(const EntryKind& kind, const MemoryStream& content) {
  ConvertedText converted;
  if (!kind.is_gmd) return converted;
  try {
    converted.text = BuildMessageText(MemorySource(content.Bytes()));
  } catch (...) {
    converted.error = std::current_exception();
  }
  return converted;
}

void ExportFile(const EntryKind& kind, const MemoryStream& content, const ConvertedText& converted,
                const std::string& file_name, Console& console) {
  console.WriteLine(std::string(msg::kExporting) + file_name);
  if (kind.is_gmd) {
    if (converted.error) std::rethrow_exception(converted.error);
    WriteMessageText(file_name, converted.text);
  } else {
    platform::WriteWholeFile(file_name, content.Bytes());
  }
}

std::optional<std::int32_t> LoadEntryFile(const EntryKind& kind, const MemoryStream& source, MemoryStream& target,
                                          const std::string& file_name) {
  if (kind.is_gmd) return ImportGMD(MemorySource(source.Bytes()), target, file_name);
  platform::FileChunkReader file(file_name, kLargestEntryFile);
  if (file.Size() > kLargeContent) return std::nullopt;
  // One byte more than the file's size shows its end; a file that grows meanwhile is read
  // on until it is too large to hold.
  std::vector<std::uint8_t>& bytes = target.Bytes();
  bytes.resize(static_cast<std::size_t>(file.Size()) + 1);
  std::size_t filled = 0;
  for (;;) {
    filled += file.Read(std::span(bytes).subspan(filled));
    if (filled < bytes.size()) break;
    if (filled > static_cast<std::size_t>(kLargeContent)) return std::nullopt;
    bytes.resize(std::min(bytes.size() * 2, static_cast<std::size_t>(kLargeContent) + 1));
  }
  bytes.resize(filled);
  target.SetPosition(0);
  return static_cast<std::int32_t>(filled);
}

}  // namespace zarc
