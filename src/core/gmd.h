// GMD message files and their editable text form (UTF-8 with BOM, one message per CR LF line).
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"

namespace zarc {

inline constexpr std::int32_t kGmdMagic = 0x00444D47;  // "GMD\0"

// Writes the messages of the GMD in entry (from offset 0) as a message text file, created or
// replaced. Nothing is written when a message is not UTF-8.
void ExportGMD(TStream& entry, const std::string& text_file_name);

}  // namespace zarc
