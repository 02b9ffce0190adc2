// Entry files: each entry's file on disk, named by the magic of its content. The steps of one
// entry, which export and import run in this order on their workers and committing thread:
//   export: ClassifyContent, ConvertContent, (EntryPath) ExportFile
//   import: ClassifyContent, FindEntryFile (entry_plan.h), LoadEntryFile, then PackContent
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "gmd.h"
#include "stream.h"
#include "entry_paths.h"

namespace zarc {

// What the first bytes of an entry's content say about its file.
struct EntryKind {
  bool is_gmd = false;
  // The extension of a raw file: the first three bytes (fewer in a shorter content), ASCII
  // capitals lowered, each byte of no well-formed UTF-8 character made '_'.
  std::string extension;
};

// Reads the first four bytes of content (position left at 0). Any content has a kind: a GMD
// begins with its four-byte magic, and the extension takes the bytes there are.
EntryKind ClassifyContent(Stream& content);

// The extension as a file name holds it: up to its first zero byte (where the system would cut
// it), with every control character or path delimiter made '_', so that no byte of the content
// adds a folder level or reaches the terminal. Import derives it the same way.
std::string SafeExtension(std::string_view extension);

// The entry file's name for the path P without extension.
std::string EntryFileName(const std::string& path, const EntryKind& kind);

// A GMD's text, or the error that converting it raised: the error is reported only once the
// entry's line is printed.
struct ConvertedText {
  GmdText text;
  std::exception_ptr error;
};

// The text file of a GMD entry's content; nothing for any other entry.
ConvertedText ConvertContent(const EntryKind& kind, const MemoryStream& content);

// Prints "Exporting <file>" and writes the entry file file_name (EntryFileName of the entry's
// path): the text of a GMD entry (whose conversion error is raised after the line), the raw
// content of any other.
void ExportFile(const EntryKind& kind, const MemoryStream& content, const ConvertedText& converted,
                const std::string& file_name, Console& console);

// The largest entry file import reads: an entry's sizes are signed 32-bit.
inline constexpr std::int64_t kLargestEntryFile = INT32_MAX;

// The new content of an entry from its entry file file_name, into the empty target: a GMD
// rebuilt from the message text, or the file's bytes as they are. Returns its size; nothing
// for a raw file of more than kLargeContent bytes, which is left to be read in pieces.
std::optional<std::int32_t> LoadEntryFile(const EntryKind& kind, const MemoryStream& source, MemoryStream& target,
                                          const std::string& file_name);

}  // namespace zarc
