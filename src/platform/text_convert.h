// The system's ANSI code page: the text of files saved without a mark in older editors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "unicode.h"

namespace zarc::platform {

// The system's ANSI code page (Windows-1252 where the system has none).
std::string DecodeAnsi(std::span<const std::uint8_t> bytes);
// Characters the code page lacks become '?'.
std::string EncodeAnsi(std::string_view text);

}  // namespace zarc::platform
