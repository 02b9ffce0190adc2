// Entry names judged and shown: names that leave the folder, control characters.
#include "entry_names.h"

#include <functional>

#include "error.h"
#include "platform.h"

namespace zarc {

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

std::vector<NameCheck> CheckEntryNames(const std::vector<TZFiles>& files) {
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const TZFiles& file : files) names.push_back(file.Name);
  const std::vector<bool> leaving = NamesLeavingFolder(names);
  const std::vector<bool> controls = NamesHoldingControls(names);
  std::vector<NameCheck> checks(files.size(), NameCheck::kSafe);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A name with control characters is never printed as it is, not even in another error.
    if (controls[i]) {
      checks[i] = NameCheck::kHoldsControl;
    } else if (leaving[i]) {
      checks[i] = NameCheck::kLeavesFolder;
    }
  }
  return checks;
}

void RefuseName(std::string_view name, NameCheck check) {
  if (check == NameCheck::kHoldsControl) throw Error(ErrorKind::kEntryNameHoldsControl, {ShownText(name)});
  if (check == NameCheck::kLeavesFolder) throw Error(ErrorKind::kEntryLeavesFolder, {name});
}

}  // namespace zarc
