// The line-break tag of message texts: one line per message, its breaks as "</n>".
#pragma once

#include <string>
#include <string_view>

namespace zarc {

// Line breaks of a message as tags: LF becomes "</n>", CR is dropped.
std::string TagLineBreaks(std::string_view text);
// Tags back to CR LF when the text holds any; otherwise the same as TagLineBreaks.
std::string SwapLineBreakTag(std::string_view text);

inline constexpr std::string_view kLineBreakTag = "</n>";

}  // namespace zarc
