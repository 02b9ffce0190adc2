// Message text files: the editable form of a GMD written to and read from the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gmd.h"

namespace zarc {

// Creates or replaces the file. Throws "Cannot create file ..." or "Stream write error", and
// "The message file's layout is not understood: <file>" before creating anything when the
// GMD's layout was not understood (the text's builder knows no file name to give).
void WriteMessageText(const std::string& text_file_name, const GmdText& message_text);

// The lines of a message text file, read as MessageLines reads them, in the system's ANSI
// code page where it is not UTF-8. A text larger than an entry can hold is refused unread.
// Throws "Cannot open file ..." or the encoding error for a UTF-8 file that is not UTF-8.
MessageLines ReadMessageLines(const std::string& text_file_name);

// Every line of ReadMessageLines at once.
std::vector<std::string> LoadMessageText(const std::string& text_file_name);

// ImportGmdLines with the lines of the text file, read first: its errors come before the GMD's.
std::int32_t ImportGMD(const ByteSource& source, MemoryStream& target, const std::string& text_file_name);

}  // namespace zarc
