// Entry files by magic.
#include "entry_file.h"

#include <algorithm>
#include <array>

#include "byte_order.h"
#include "error.h"
#include "message_text_file.h"
#include "messages.h"
#include "platform.h"
#include "unicode.h"
#include "entry_paths.h"
#include "entry_names.h"
#include "zlib_codec.h"

namespace zarc {

namespace {

// The length of the well-formed UTF-8 character that begins bytes, or 0 when none does.
std::size_t CharacterLength(std::span<const std::uint8_t> bytes) {
  // Tries prefixes of one to four bytes, never past the end, so the shortest prefix that
  // IsWellFormedUtf8 accepts decides the length.
  for (std::size_t length = 1; length <= std::min<std::size_t>(4, bytes.size()); ++length) {
    if (IsWellFormedUtf8(bytes.first(length))) return length;
  }
  return 0;
}

}  // namespace

EntryKind ClassifyContent(Stream& content) {
  std::array<std::uint8_t, 4> magic{};
  content.SetPosition(0);
  // A negative Read result counts as no bytes, so got stays within 0 to 4.
  const auto got = static_cast<std::size_t>(std::max<std::int64_t>(content.Read(magic.data(), 4), 0));
  // Rewinds again so the caller's next read starts at the first byte.
  content.SetPosition(0);
  EntryKind kind;
  // Both magic values are compared against one little-endian load, so a GMD is recognised in
  // either byte order; content under four bytes is never a GMD.
  kind.is_gmd = got == 4 && (LoadInteger<std::int32_t>(magic.data(), TByteOrder::boLittleEndian) == kGmdMagic ||
                             LoadInteger<std::int32_t>(magic.data(), TByteOrder::boLittleEndian) == kGmdMagicBigEndian);
  // The first three bytes, or as many as there are; a byte of no whole character is '_'.
  const auto head = std::span<const std::uint8_t>(magic).first(std::min<std::size_t>(got, 3));
  // A byte that begins no whole character becomes one '_' and the scan moves on by one byte, so a
  // later character can still be kept whole.
  for (std::size_t i = 0; i < head.size();) {
    const std::size_t length = CharacterLength(head.subspan(i));
    if (length == 0) {
      kind.extension += '_';
      ++i;
      continue;
    }
    for (const std::uint8_t byte : head.subspan(i, length)) {
      // Only ASCII capitals are lowered; the bytes of longer characters pass unchanged.
      kind.extension += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }
    i += length;
  }
  return kind;
}

std::string SafeExtension(std::string_view extension) {
  // With no zero byte, find returns npos and the whole extension is kept.
  std::string safe(extension.substr(0, extension.find('\0')));
  for (char& c : safe) {
    if (IsControlCharacter(c) || platform::IsPathDelimiter(c) || platform::IsNameSplitter(c)) c = '_';
  }
  return safe;
}

std::string EntryFileName(const std::string& path, const EntryKind& kind) {
  // A GMD is always named ".txt", whatever bytes its extension holds.
  return kind.is_gmd ? path + ".txt" : path + "." + SafeExtension(kind.extension);
}

ConvertedText ConvertContent(const EntryKind& kind, const MemoryStream& content) {
  ConvertedText converted;
  // Other content gets empty text and no error.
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
  // A file already over kLargeContent is refused before any byte is read.
  if (file.Size() > kLargeContent) return std::nullopt;
  // One byte more than the file's size shows its end; a file that grows meanwhile is read
  // on until it is too large to hold.
  std::vector<std::uint8_t>& bytes = target.Bytes();
  // A file of 10 bytes gets an 11-byte buffer; filling all 11 shows that it grew.
  bytes.resize(static_cast<std::size_t>(file.Size()) + 1);
  std::size_t filled = 0;
  for (;;) {
    filled += file.Read(std::span(bytes).subspan(filled));
    if (filled < bytes.size()) break;
    if (filled > static_cast<std::size_t>(kLargeContent)) return std::nullopt;
    // The buffer doubles but stops at kLargeContent + 1, so a full fill at that size returns
    // nothing on the next pass.
    bytes.resize(std::min(bytes.size() * 2, static_cast<std::size_t>(kLargeContent) + 1));
  }
  // Drops the unfilled tail, including the spare byte.
  bytes.resize(filled);
  target.SetPosition(0);
  return static_cast<std::int32_t>(filled);
}

}  // namespace zarc
