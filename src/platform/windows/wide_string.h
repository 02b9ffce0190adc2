// UTF-8 strings of the tool to and from the UTF-16 strings of the Win32 API.
#pragma once

#include <string>
#include <string_view>

#include "text_convert.h"

namespace zarc::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Win32 API's strings are UTF-16");

inline std::wstring Widen(std::string_view text) {
  const std::u16string units = EncodeUtf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view text) {
  return DecodeUtf16({reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(wchar_t)}, false);
}

}  // namespace zarc::platform
