// The system's ANSI code page on Windows, through the Win32 converters.
#include <windows.h>

#include <climits>

#include "text_convert.h"
#include "wide_string.h"

namespace zarc::platform {

std::string DecodeAnsi(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // One code unit per byte at most; longer inputs go in pieces that end on whole characters.
  std::string out;
  std::wstring units;
  while (!bytes.empty()) {
    std::size_t take = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
    if (take < bytes.size()) {
      // Do not cut a double-byte character: step back to a lead-byte boundary.
      std::size_t k = 0;
      while (k < take) k += IsDBCSLeadByte(bytes[k]) ? 2 : 1;
      if (k > take) take = k - 2;
    }
    units.resize(take);
    const int count = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(take),
                                          units.data(), static_cast<int>(units.size()));
    out += Narrow(std::wstring_view(units.data(), count > 0 ? static_cast<std::size_t>(count) : 0));
    bytes = bytes.subspan(take);
  }
  return out;
}

std::string EncodeAnsi(std::string_view text) {
  if (text.empty()) return {};
  const std::wstring units = Widen(text);
  if (units.size() > INT_MAX / 4) return std::string(units.size(), '?');
  // Best-fit mappings would turn a character into a different one; '?' says it is missing.
  const UINT code_page = GetACP();
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int length = WideCharToMultiByte(CP_ACP, flags, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                         fallback, nullptr);
  if (length <= 0) return std::string(units.size(), '?');
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, flags, units.data(), static_cast<int>(units.size()), out.data(), length, fallback,
                      nullptr);
  return out;
}

}  // namespace zarc::platform
