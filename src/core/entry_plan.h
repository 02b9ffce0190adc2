// Entry plans: what a job does with each entry of a table, decided in one place: the file an
// entry's content goes to or comes from, or why the entry is refused (a name that leaves the
// folder or holds control characters, a link on the way, the archive's own file, entries
// whose files would be one).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arc_table.h"
#include "entry_file.h"
#include "entry_names.h"
#include "entry_paths.h"
#include "platform.h"

namespace zarc {

// Throws "The folder holds a link, which is not followed: ..." when a level of path past its
// first `checked` bytes (the folder given, which may itself be a link, or a folder already
// checked) is a symbolic link (a reparse point on Windows).
void RefuseLinks(const std::string& path, std::size_t checked);

// path with ".<tag>" after it, for a tag that tells entries of one name apart; path for none.
std::string Tagged(std::string path, std::string_view tag);

// The entry file that import takes for an entry of the folder, when there is one: the file
// export would have written, looked up under the name as given (with its tag, if any).
std::optional<std::string> FindEntryFile(std::string_view folder, std::string_view name, const EntryKind& kind,
                                         std::string_view tag = {});

class EntryPlanner {
 public:
  // The plans of table's entries for a job on folder; use tells export from import. Every
  // name is judged here, once for the table. table must outlive the planner.
  EntryPlanner(const ArcTable& table, std::string folder, PathUse use);

  // Entries whose files would be one (judged alike on every system: letter case folded, the
  // dots and spaces that end a level dropped) and whose contents differ get a file each:
  // <name>.<type hash, 8 hex digits>.<extension>, with ~<position in the table> after the hash
  // where their hashes are the same too. Only entries whose names could meet are read for it.
  // Throws "Entries ... would share one file" where a new name still meets another file.
  // Export and import both call it first, so that both name the files alike.
  void NameFilesApart(const ByteSource& archive);

  // NameFilesApart, then the refusal of an entry whose file would be the archive itself under
  // its own name (archive_path), before anything is written; only entries named like the
  // archive are read for it. The archive under another name (a hard link) is refused at the
  // entry's turn.
  void RefuseBeforeExport(const platform::FileReader& archive, const std::string& archive_path);

  // Throws why entry i is refused before anything is read for it: its name leaves the folder
  // or holds control characters (shown escaped).
  void RefuseName(std::size_t i) const;

  // Export: the folder of entry i's directory part, refused when a level below the output
  // folder is a link. The folder sink makes it.
  std::string FolderOf(std::string_view directory_part) const;
  // Export: the file entry i's content of kind goes to, in folder (FolderOf its directory
  // part), refused when it is a link or the archive read (under any name).
  std::string FileToWrite(std::size_t i, const EntryKind& kind, const std::string& folder,
                          const platform::FileReader& archive) const;

  // Import: the entry file of entry i whose content is of kind, when the folder holds one: the
  // file export would have written, looked up under the name as given; a link on its way is
  // refused.
  std::optional<std::string> FileToRead(std::size_t i, const EntryKind& kind) const;

 private:
  std::string_view TagOf(std::size_t i) const;
  // Entry i's file of kind, under the folder as its name spells it, and as the job opens it.
  std::string RelativeFile(std::size_t i, const EntryKind& kind) const;
  std::string FilePath(std::size_t i, const EntryKind& kind) const;

  const ArcTable& table_;
  std::string folder_;
  PathUse use_;
  std::vector<NameCheck> checks_;
  std::unordered_map<std::size_t, std::string> tags_;  // by entry, for the entries told apart
};

}  // namespace zarc
