// Entry plans.
#include "entry_plan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "entry_content.h"
#include "error.h"

namespace zarc {

namespace {

// Entry i classified, its content read whole in pieces, for a check ahead of the run;
// nothing when that fails: the entry's own error ends the run when its turn comes.
std::optional<EntryKind> KindAhead(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  try {
    const EntryContent content(archive, table, i);
    MemoryStream head;
    content.ReadInPieces([&](std::span<const std::uint8_t> piece) {
      if (head.Size() == 0) head.WriteBuffer(piece.data(), static_cast<std::int64_t>(std::min<std::size_t>(piece.size(), 16)));
    });
    return ClassifyContent(head);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// True when entries i and j, both read whole before, have the same content.
bool SameContent(const ByteSource& archive, const ArcTable& table, std::size_t i, std::size_t j) {
  const EntryContent content_i(archive, table, i);
  EntryContent::Reader reader_i(content_i);
  return EntryContent(archive, table, j).CompareWith([&](std::span<std::uint8_t> to) { return reader_i.Read(to); }).same;
}

// The file an entry's name leads to, as the file system tells files apart: every delimiter
// one, no empty or "." levels, case folded where the system ignores it.
std::string FileKey(std::string_view name) {
  std::string key;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i != name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string_view level = name.substr(begin, i - begin);
    begin = i + 1;
    if (level.empty() || level == ".") continue;
    key += '/';
    key += level;
  }
  if (platform::kNamesIgnoreCase) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

}  // namespace

void RefuseLinks(const std::string& path, std::size_t checked) {
  const std::string link = platform::FindLink(path, checked);
  if (!link.empty()) throw Error(ErrorKind::kFolderHoldsLink, {platform::AbsolutePath(link)});
}

std::optional<std::string> FindEntryFile(std::string_view folder, std::string_view name, const EntryKind& kind) {
  // No file exists under a path the system refuses; a name that runs on for megabytes is not
  // copied into one for every entry.
  if (folder.size() + name.size() >= platform::kLongestPath) return std::nullopt;
  std::string file_name = EntryFileName(EntryPath(folder, name, PathUse::kImport), kind);
  RefuseLinks(file_name, EntryPath(folder, "", PathUse::kImport).size());
  if (!platform::FileExists(file_name)) return std::nullopt;
  return file_name;
}

EntryPlanner::EntryPlanner(const ArcTable& table, std::string folder, PathUse use)
    : table_(table), folder_(std::move(folder)), use_(use), checks_(CheckEntryNames(table.files)) {}

void EntryPlanner::RefuseName(std::size_t i) const { zarc::RefuseName(table_.files[i].Name, checks_[i]); }

void EntryPlanner::RefuseBeforeExport(const platform::FileReader& archive, const std::string& archive_path) const {
  const std::vector<TZFiles>& files = table_.files;
  // Entries whose files would be one (a name spelled with other delimiters or "." levels, an
  // extension cut at its zero byte): where their contents are the same, an unedited round
  // trip gives each its bytes back; where they differ, the run stops here. Grouped by a hash
  // of the key, so that a table of long names costs no copy of each; the files' own keys
  // below tell a hash shared by chance apart.
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A name the system cannot take fails at its entry anyway.
    if (checks_[i] != NameCheck::kSafe || files[i].Name.size() >= platform::kLongestPath) continue;
    by_name[std::hash<std::string>()(FileKey(files[i].Name))].push_back(i);
  }
  for (const auto& [name_hash, group] : by_name) {
    if (group.size() < 2) continue;
    std::unordered_map<std::string, std::size_t> first_by_file;
    for (const std::size_t i : group) {
      const std::optional<EntryKind> kind = KindAhead(archive, table_, i);
      if (!kind) continue;
      std::string file_key = FileKey(EntryFileName(std::string(files[i].Name), *kind));
      const auto [first, inserted] = first_by_file.try_emplace(std::move(file_key), i);
      if (!inserted && !SameContent(archive, table_, first->second, i)) {
        throw Error(ErrorKind::kEntriesShareFile, {files[first->second].Name, files[i].Name,
                                                   EntryFileName(EntryPath(folder_, files[i].Name, use_), *kind)});
      }
    }
  }

  // An entry whose file would be the archive under its own name.
  const std::string_view archive_name = FileNamePart(archive_path);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view name = FileNamePart(files[i].Name);
    if (checks_[i] != NameCheck::kSafe || archive_name.size() <= name.size() ||
        archive_name.compare(0, name.size(), name) != 0 || archive_name[name.size()] != '.') {
      continue;
    }
    const std::string path = EntryPath(folder_, files[i].Name, use_);
    if (!archive.IsFile(std::string(DirectoryPart(path)) + std::string(archive_name))) continue;
    const std::optional<EntryKind> kind = KindAhead(archive, table_, i);
    if (!kind) continue;
    const std::string file_name = EntryFileName(path, *kind);
    if (archive.IsFile(file_name)) throw Error(ErrorKind::kWouldOverwriteArchive, {platform::AbsolutePath(file_name)});
  }
}

std::string EntryPlanner::FolderOf(std::string_view directory_part) const {
  std::string folder = EntryPath(folder_, directory_part, use_);
  // Folders are made only where no link leads elsewhere.
  RefuseLinks(folder, EntryPath(folder_, "", use_).size());
  return folder;
}

std::string EntryPlanner::FileToWrite(std::size_t i, const EntryKind& kind, const std::string& folder,
                                      const platform::FileReader& archive) const {
  // EntryPath of the name: its folder's path and its file-name part.
  std::string file_name = EntryFileName(folder + std::string(FileNamePart(table_.files[i].Name)), kind);
  RefuseLinks(file_name, folder.size());
  if (archive.IsFile(file_name)) throw Error(ErrorKind::kWouldOverwriteArchive, {platform::AbsolutePath(file_name)});
  return file_name;
}

std::optional<std::string> EntryPlanner::FileToRead(std::size_t i, const EntryKind& kind) const {
  return FindEntryFile(folder_, table_.files[i].Name, kind);
}

}  // namespace zarc
