// Entry files: each entry's file on disk, named and written by the magic of its content.
#pragma once

#include <string>

#include "stream.h"
#include "platform.h"

namespace zarc {

// What the first bytes of an entry's content say about its file.
struct EntryKind {
  bool IsGmd = false;
  // The extension of a raw file: the first three bytes, ASCII capitals lowered.
  std::string Extension;
};

// Reads the first four bytes of content (position left at 0). Throws "Stream read error" for
// content under four bytes and the encoding error when the first three are not UTF-8.
EntryKind ClassifyContent(Stream& content);

// The entry file's name for the path P without extension.
std::string EntryFileName(const std::string& path, const EntryKind& kind);

// Prints "Exporting <file>" and writes content as the entry file of path P.
void ExportFile(MemoryStream& content, const std::string& path, Console& console);

// The new content of an entry from its entry file file_name: a GMD rebuilt from the message
// text, or the file's bytes as they are.
std::int32_t LoadEntryFile(const EntryKind& kind, Stream& source, MemoryStream& target, const std::string& file_name);

// Makes the entry's new content in the empty target from its stored content in source and
// the entry file of path P, when there is one ("Importing <file>" is printed); without one
// the stored content is copied. Returns the new content's size.
std::int32_t ImportFile(Stream& source, MemoryStream& target, const std::string& path, Console& console);

}  // namespace zarc
