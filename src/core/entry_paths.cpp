// Paths of entry files: a path's parts, the folders export makes, an entry's file path.
#include "entry_paths.h"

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

}  // namespace zarc
