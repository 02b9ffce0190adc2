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

// Export writes delimiters the system's way; import looks a file up as the path is given.
std::string WithDelimiters(std::string_view part, PathUse use) {
  return use == PathUse::kExport ? platform::ToNativeDelimiters(part) : platform::ToLookupDelimiters(part);
}

void AppendDelimited(std::string& result, std::string_view part, PathUse use = PathUse::kExport) {
  result += WithDelimiters(part, use);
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
  path += WithDelimiters(DirectoryPart(name), use);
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

namespace {

// Names that run on to the same zero byte share their tail: a later name of such a run starts
// inside an earlier one. For each name, in table order, judge(name, last) decides, where last
// is the position of the last byte that find_last(begin, end) found in the name's run (null
// for none); the run is scanned once, so the time grows with the bytes the names cover.
template <class FindLast, class Judge>
std::vector<bool> JudgeRunsOfNames(const std::vector<std::string_view>& names, FindLast find_last, Judge judge) {
  std::vector<bool> verdicts(names.size());
  const char* run_start = nullptr;
  const char* run_end = nullptr;
  const char* last = nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* begin = names[i].data();
    const char* end = begin + names[i].size();
    if (run_start == nullptr || end != run_end || std::less<const char*>()(begin, run_start)) {
      run_start = begin;
      run_end = end;
      last = find_last(begin, end);
    }
    verdicts[i] = judge(names[i], last);
  }
  return verdicts;
}

}  // namespace

std::vector<bool> NamesLeavingFolder(const std::vector<std::string_view>& names) {
  auto delimiter = [](char c) { return c == '/' || c == '\\'; };
  // The start of the run's last ".." that follows a delimiter.
  auto last_inner = [&](const char* begin, const char* end) {
    const char* found = nullptr;
    for (const char* s = begin + 1; s + 2 <= end; ++s) {
      if (delimiter(s[-1]) && s[0] == '.' && s[1] == '.' && (s + 2 == end || delimiter(s[2]))) found = s;
    }
    return found;
  };
  return JudgeRunsOfNames(names, last_inner, [&](std::string_view name, const char* inner) {
    const char* begin = name.data();
    const bool leading = name.size() >= 2 && begin[0] == '.' && begin[1] == '.' && (name.size() == 2 || delimiter(begin[2]));
    // A later name of the run holds the run's inner ".." components that start after it.
    return platform::IsAbsoluteName(name) || leading || (inner != nullptr && inner > begin);
  });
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
  auto last_control = [](const char* begin, const char* end) {
    const char* found = nullptr;
    for (const char* s = begin; s != end; ++s) {
      if (IsControlCharacter(*s)) found = s;
    }
    return found;
  };
  return JudgeRunsOfNames(names, last_control, [](std::string_view name, const char* control) {
    return control != nullptr && !std::less<const char*>()(control, name.data());
  });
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
