// Entry plans.
#include "entry_plan.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include <zlib.h>

#include "entry_content.h"
#include "error.h"

namespace zarc {

namespace {

// Entry i read whole in pieces ahead of the run: its kind, and its length and checksum, which
// tell most different contents apart without reading two at once.
struct Ahead {
  EntryKind kind;
  std::int64_t length = 0;
  std::uint32_t check = 0;
};

// Nothing when reading fails: the entry's own error ends the run when its turn comes.
std::optional<Ahead> ReadAhead(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  try {
    const EntryContent content(archive, table, i);
    MemoryStream head;
    uLong check = crc32_z(0, nullptr, 0);
    Ahead ahead;
    ahead.length = content.ReadInPieces([&](std::span<const std::uint8_t> piece) {
      if (head.Size() == 0) head.WriteBuffer(piece.data(), static_cast<std::int64_t>(std::min<std::size_t>(piece.size(), 16)));
      check = crc32_z(check, piece.data(), piece.size());
    }).length;
    ahead.check = static_cast<std::uint32_t>(check);
    ahead.kind = ClassifyContent(head);
    return ahead;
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

// The file a path leads to, judged alike on every system so that an archive exports to the same
// names everywhere: every delimiter one, no empty or "." levels, letter case folded (ASCII) and
// the dots and spaces that end a level dropped, as Windows drops them.
std::string FileKey(std::string_view path) {
  std::string key;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string_view level = path.substr(begin, i - begin);
    begin = i + 1;
    while (!level.empty() && (level.back() == '.' || level.back() == ' ')) level.remove_suffix(1);
    if (level.empty()) continue;
    key += '/';
    for (const char c : level) key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

std::size_t KeyHash(std::string_view key) { return std::hash<std::string_view>()(key); }

// The hashes of the keys of entry names whose files could be the file of key: key itself and
// key without a last level's ending of '.' and up to three more characters (an extension).
template <class Each>
void ForNamesThatCouldMeet(std::string_view key, Each each) {
  each(KeyHash(key));
  for (std::size_t back = 2; back <= 4 && back <= key.size(); ++back) {
    const std::size_t dot = key.size() - back;
    if (key[dot] == '/') break;
    if (key[dot] == '.') each(KeyHash(key.substr(0, dot)));
  }
}

// Groups of entries: each entry's group found by following its link to the first.
class EntryGroups {
 public:
  explicit EntryGroups(std::size_t count) : first_(count) {
    for (std::size_t i = 0; i < count; ++i) first_[i] = i;
  }
  std::size_t FirstOf(std::size_t i) {
    while (first_[i] != i) i = first_[i] = first_[first_[i]];
    return i;
  }
  void Join(std::size_t a, std::size_t b) {
    a = FirstOf(a);
    b = FirstOf(b);
    if (a != b) first_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> first_;
};

std::string HashTag(std::uint32_t hash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string tag(8, '0');
  for (int digit = 7; digit >= 0; --digit, hash >>= 4) tag[static_cast<std::size_t>(digit)] = kHex[hash & 0xF];
  return tag;
}

}  // namespace

void RefuseLinks(const std::string& path, std::size_t checked) {
  const std::string link = platform::FindLink(path, checked);
  if (!link.empty()) throw Error(ErrorKind::kFolderHoldsLink, {platform::AbsolutePath(link)});
}

std::string Tagged(std::string path, std::string_view tag) {
  if (!tag.empty()) path.append(".").append(tag);
  return path;
}

std::optional<std::string> FindEntryFile(std::string_view folder, std::string_view name, const EntryKind& kind,
                                         std::string_view tag) {
  // No file exists under a path the system refuses; a name that runs on for megabytes is not
  // copied into one for every entry.
  if (folder.size() + name.size() >= platform::kLongestPath) return std::nullopt;
  std::string file_name = EntryFileName(Tagged(EntryPath(folder, name, PathUse::kImport), tag), kind);
  RefuseLinks(file_name, EntryPath(folder, "", PathUse::kImport).size());
  if (!platform::FileExists(file_name)) return std::nullopt;
  return file_name;
}

EntryPlanner::EntryPlanner(const ArcTable& table, std::string folder, PathUse use)
    : table_(table), folder_(std::move(folder)), use_(use), checks_(CheckEntryNames(table.files)) {}

void EntryPlanner::RefuseName(std::size_t i) const { zarc::RefuseName(table_.files[i].Name, checks_[i]); }

void EntryPlanner::NameFilesApart(const ByteSource& archive) {
  const std::vector<TZFiles>& files = table_.files;
  auto planned = [&](std::size_t i) {
    // A name the system cannot take fails at its entry anyway.
    return checks_[i] == NameCheck::kSafe && files[i].Name.size() < platform::kLongestPath;
  };
  // Whose names could lead to one file, whatever their contents: the same key, or one key the
  // other's with an extension's length more. Found by hashes of keys, sorted, so that a table of
  // long names costs no copy of each and a table of many names little memory; the files' own
  // keys below tell a hash shared by chance apart.
  std::vector<std::pair<std::size_t, std::size_t>> by_key;  // key hash, entry
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (planned(i)) by_key.emplace_back(KeyHash(FileKey(files[i].Name)), i);
  }
  std::sort(by_key.begin(), by_key.end());
  auto for_entries_of = [&](std::size_t hash, auto each) {
    const auto first = std::lower_bound(by_key.begin(), by_key.end(), std::pair<std::size_t, std::size_t>(hash, 0));
    for (auto it = first; it != by_key.end() && it->first == hash; ++it) each(it->second);
  };
  EntryGroups groups(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!planned(i)) continue;
    ForNamesThatCouldMeet(FileKey(files[i].Name), [&](std::size_t hash) {
      for_entries_of(hash, [&](std::size_t j) { groups.Join(i, j); });
    });
  }
  // The groups of two entries or more, each in table order.
  std::vector<std::uint32_t> group_size(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (planned(i)) ++group_size[groups.FirstOf(i)];
  }
  std::map<std::size_t, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (planned(i) && group_size[groups.FirstOf(i)] > 1) members[groups.FirstOf(i)].push_back(i);
  }

  // Only the entries of such groups are read ahead, once each.
  std::unordered_map<std::size_t, std::optional<Ahead>> read;
  auto ahead_of = [&](std::size_t i) -> const std::optional<Ahead>& {
    auto found = read.find(i);
    if (found == read.end()) found = read.emplace(i, ReadAhead(archive, table_, i)).first;
    return found->second;
  };
  auto kind_of = [&](std::size_t i) -> std::optional<EntryKind> {
    const auto& ahead = ahead_of(i);
    return ahead ? std::optional(ahead->kind) : std::nullopt;
  };
  // Entries of one file whose contents differ get a file each, named with their type's hash,
  // and their position where the hashes are the same too. Entries that fail to read are left to
  // fail at their turn.
  for (const auto& [first, group] : members) {
    std::map<std::string, std::vector<std::size_t>> by_file;
    for (const std::size_t i : group) {
      if (const auto& kind = kind_of(i)) by_file[FileKey(EntryFileName(std::string(files[i].Name), *kind))].push_back(i);
    }
    for (const auto& file : by_file) {
      const std::vector<std::size_t>& sharing = file.second;
      const Ahead& front = *ahead_of(sharing.front());
      auto same_as_front = [&](std::size_t i) {
        const Ahead& other = *ahead_of(i);
        return other.length == front.length && other.check == front.check;
      };
      // Read alongside each other only where length and checksum cannot tell.
      const bool differ = !std::all_of(sharing.begin() + 1, sharing.end(), same_as_front) ||
                          std::any_of(sharing.begin() + 1, sharing.end(), [&](std::size_t i) {
                            return !SameContent(archive, table_, sharing.front(), i);
                          });
      if (!differ) continue;
      std::unordered_map<std::uint32_t, std::size_t> hash_count;
      for (const std::size_t i : sharing) ++hash_count[files[i].TypeHash];
      for (const std::size_t i : sharing) {
        std::string& tag = tags_[i] = HashTag(files[i].TypeHash);
        if (hash_count[files[i].TypeHash] > 1) tag += '~', tag += std::to_string(i);
      }
    }
  }

  // A new name must meet no other file, old or new; the first meeting in table order is told.
  std::vector<std::size_t> tagged;
  for (const auto& entry : tags_) tagged.push_back(entry.first);
  std::sort(tagged.begin(), tagged.end());
  std::unordered_map<std::string, std::size_t> new_files;
  for (const std::size_t i : tagged) {
    std::string file_key = FileKey(RelativeFile(i, *kind_of(i)));
    auto refuse = [&](std::size_t other) {
      const std::size_t later = std::max(i, other);
      throw Error(ErrorKind::kEntriesShareFile,
                  {files[std::min(i, other)].Name, files[later].Name, FilePath(later, *kind_of(later))});
    };
    ForNamesThatCouldMeet(file_key, [&](std::size_t hash) {
      for_entries_of(hash, [&](std::size_t j) {
        const auto& kind = kind_of(j);
        if (j != i && kind && FileKey(RelativeFile(j, *kind)) == file_key) refuse(j);
      });
    });
    const auto [other, inserted] = new_files.try_emplace(std::move(file_key), i);
    if (!inserted) refuse(other->second);
  }
}

std::string_view EntryPlanner::TagOf(std::size_t i) const {
  const auto tag = tags_.find(i);
  return tag == tags_.end() ? std::string_view() : std::string_view(tag->second);
}

std::string EntryPlanner::RelativeFile(std::size_t i, const EntryKind& kind) const {
  return EntryFileName(Tagged(std::string(table_.files[i].Name), TagOf(i)), kind);
}

std::string EntryPlanner::FilePath(std::size_t i, const EntryKind& kind) const {
  return EntryFileName(Tagged(EntryPath(folder_, table_.files[i].Name, use_), TagOf(i)), kind);
}

void EntryPlanner::RefuseBeforeExport(const platform::FileReader& archive, const std::string& archive_path) {
  NameFilesApart(archive);
  const std::vector<TZFiles>& files = table_.files;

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
    const std::optional<Ahead> ahead = ReadAhead(archive, table_, i);
    if (!ahead) continue;
    const std::string file_name = FilePath(i, ahead->kind);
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
  std::string file_name = EntryFileName(Tagged(folder + std::string(FileNamePart(table_.files[i].Name)), TagOf(i)), kind);
  RefuseLinks(file_name, folder.size());
  if (archive.IsFile(file_name)) throw Error(ErrorKind::kWouldOverwriteArchive, {platform::AbsolutePath(file_name)});
  return file_name;
}

std::optional<std::string> EntryPlanner::FileToRead(std::size_t i, const EntryKind& kind) const {
  return FindEntryFile(folder_, table_.files[i].Name, kind, TagOf(i));
}

}  // namespace zarc
