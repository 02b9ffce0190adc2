// Path building and the line-break tag.
#include "core/utils.h"

#include "platform/platform.h"

namespace zarc {

namespace {

std::size_t NameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsNameSplitter(path[i - 1])) return i;
  }
  return 0;
}

void AppendDelimited(std::string& result, std::string_view part) {
  result += platform::ToNativeDelimiters(part);
  if (result.empty() || result.back() != platform::kPathDelimiter) result += platform::kPathDelimiter;
}

}  // namespace

std::string_view ExtractFilePath(std::string_view path) { return path.substr(0, NameStart(path)); }

std::string_view ExtractFileName(std::string_view path) { return path.substr(NameStart(path)); }

std::string MakePath(std::string_view base, std::string_view part1, std::string_view part2,
                     std::string_view part3, std::string_view part4) {
  std::string result;
  AppendDelimited(result, base);
  platform::ForceDirectories(result);
  for (std::string_view part : {part1, part2, part3, part4}) {
    if (part.empty()) continue;
    AppendDelimited(result, part);
    platform::ForceDirectories(result);
  }
  return result;
}

bool EntryNameLeavesFolder(std::string_view name) {
  if (platform::IsAbsoluteName(name)) return true;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.substr(begin, i - begin) == "..") return true;
      begin = i + 1;
    }
  }
  return false;
}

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
