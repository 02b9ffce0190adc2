// Path building and the line-break tag.
#include "utils.h"

#include <functional>

#include "platform.h"

namespace zarc {

namespace {

std::size_t NameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsNameSplitter(path[i - 1])) return i;
  }
  return 0;
}

void AppendDelimited(std::string& result, std::string_view part, PathUse use = PathUse::kExport) {
  result += use == PathUse::kExport ? platform::ToNativeDelimiters(part) : platform::ToLookupDelimiters(part);
  if (result.empty() || result.back() != platform::kPathDelimiter) result += platform::kPathDelimiter;
}

}  // namespace

std::string_view DirectoryPart(std::string_view path) { return path.substr(0, NameStart(path)); }

std::string_view FileNamePart(std::string_view path) { return path.substr(NameStart(path)); }

std::string MakePath(std::string_view base, std::string_view part1, std::string_view part2,
                     std::string_view part3, std::string_view part4) {
  std::string result;
  AppendDelimited(result, base);
  platform::CreateDirectories(result);
  for (std::string_view part : {part1, part2, part3, part4}) {
    if (part.empty()) continue;
    AppendDelimited(result, part);
    platform::CreateDirectories(result);
  }
  return result;
}

std::string EntryPath(std::string_view folder, std::string_view name, PathUse use) {
  std::string path;
  AppendDelimited(path, folder, use);
  // The directory part ends in a delimiter already; the file-name part holds none.
  path += use == PathUse::kExport ? platform::ToNativeDelimiters(DirectoryPart(name))
                                  : platform::ToLookupDelimiters(DirectoryPart(name));
  path += FileNamePart(name);
  return path;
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

std::vector<bool> NamesLeavingFolder(const std::vector<std::string_view>& names) {
  auto delimiter = [](char c) { return c == '/' || c == '\\'; };
  std::vector<bool> leaves(names.size());
  const char* run_start = nullptr;
  const char* run_end = nullptr;
  const char* last_inner = nullptr;  // start of the run's last ".." that follows a delimiter
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    const char* begin = name.data();
    const char* end = begin + name.size();
    if (run_start == nullptr || end != run_end || std::less<const char*>()(begin, run_start)) {
      run_start = begin;
      run_end = end;
      last_inner = nullptr;
      for (const char* s = begin + 1; s + 2 <= end; ++s) {
        if (delimiter(s[-1]) && s[0] == '.' && s[1] == '.' && (s + 2 == end || delimiter(s[2]))) last_inner = s;
      }
    }
    // A later name of the run holds the run's inner ".." components that start after it.
    const bool leading = name.size() >= 2 && begin[0] == '.' && begin[1] == '.' && (name.size() == 2 || delimiter(begin[2]));
    const bool inner = last_inner != nullptr && last_inner > begin;
    leaves[i] = platform::IsAbsoluteName(name) || leading || inner;
  }
  return leaves;
}

std::string ShownText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (IsControlCharacter(c)) {
      const auto byte = static_cast<unsigned char>(c);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::vector<bool> NamesHoldingControls(const std::vector<std::string_view>& names) {
  std::vector<bool> holds(names.size());
  const char* run_start = nullptr;
  const char* run_end = nullptr;
  const char* last_control = nullptr;  // the run's last control character
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* begin = names[i].data();
    const char* end = begin + names[i].size();
    if (run_start == nullptr || end != run_end || std::less<const char*>()(begin, run_start)) {
      run_start = begin;
      run_end = end;
      last_control = nullptr;
      for (const char* s = begin; s != end; ++s) {
        if (IsControlCharacter(*s)) last_control = s;
      }
    }
    holds[i] = last_control != nullptr && !std::less<const char*>()(last_control, begin);
  }
  return holds;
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
