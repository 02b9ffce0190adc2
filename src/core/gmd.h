// GMD message files and their editable text form (UTF-8 with BOM, one message per CR LF line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "stream.h"

namespace zarc {

inline constexpr std::int32_t kGmdMagic = 0x00444D47;  // "GMD\0"

// The text file of a GMD. Messages counted past the end of the data are empty lines, kept as
// a count so that a hostile count costs no memory.
struct GmdText {
  std::string text;
  std::int64_t trailing_empty_lines = 0;
};

// Reads the messages of the GMD in entry. Throws the encoding error for a message that is not
// UTF-8 and "Stream read error" for a header cut short.
GmdText BuildMessageText(const ByteSource& entry);

// Creates or replaces the file. Throws "Cannot create file ..." or "Stream write error".
void WriteMessageText(const std::string& text_file_name, const GmdText& message_text);

// The lines of a message text file: a byte order mark picks UTF-8, UTF-16 LE or BE; without
// one the file is in the ANSI code page. CR LF, CR and LF end lines; a NUL ends the text.
// Throws "Cannot open file ..." or the encoding error for a UTF-8 file that is not UTF-8.
std::vector<std::string> LoadMessageText(const std::string& text_file_name);

// Rebuilds the GMD in source with the messages of the text file into the empty target:
// everything before the string block is copied, each line's tags become CR LF, and the
// string block size at offset 32 is set. Returns the target's size. Throws
// "List index out of bounds (i)" when the file has only i lines for more messages.
std::int32_t ImportGMD(const ByteSource& source, MemoryStream& target, const std::string& text_file_name);

}  // namespace zarc
