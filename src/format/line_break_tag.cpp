// The line-break tag of message texts.
#include "line_break_tag.h"

namespace zarc {

// Every CR is dropped, not only one before an LF, so "a\r\nb" and "a\nb" both give "a</n>b".
std::string TagLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      result += kLineBreakTag;
    } else if (c != '\r') {
      result += c;
    }
  }
  return result;
}

std::string SwapLineBreakTag(std::string_view text) {
  // When any tag is present, raw CR and LF bytes pass through unchanged and only the tags turn
  // into CR LF.
  if (text.find(kLineBreakTag) == std::string_view::npos) return TagLineBreaks(text);
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kLineBreakTag, from)) != std::string_view::npos; from = at + kLineBreakTag.size()) {
    result.append(text, from, at - from);
    result += "\r\n";
  }
  result.append(text, from);
  return result;
}

}  // namespace zarc
