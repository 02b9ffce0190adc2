// Entry plans: what a job does with each entry of a table, decided in one place: the file an
// entry's content goes to or comes from, or why the entry is refused (a name that leaves the
// folder or holds control characters, a link on the way, the archive's own file, entries
// whose files would be one).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// The entry file that import takes for an entry of the folder, when there is one: the file
// export would have written, looked up under the name as given.
std::optional<std::string> FindEntryFile(std::string_view folder, std::string_view name, const EntryKind& kind);

class EntryPlanner {
 public:
  // The plans of table's entries for a job on folder; use tells export from import. Every
  // name is judged here, once for the table. table must outlive the planner.
  EntryPlanner(const ArcTable& table, std::string folder, PathUse use);

  // The refusals of a whole export, before anything is written: entries whose files would be
  // one file with different contents, and an entry whose file would be the archive itself under
  // its own name (archive_path). Only entries whose names meet, or that are named like the
  // archive, are read for it; the archive under another name (a hard link) is refused at the
  // entry's turn.
  void RefuseBeforeExport(const platform::FileReader& archive, const std::string& archive_path) const;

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
  const ArcTable& table_;
  std::string folder_;
  PathUse use_;
  std::vector<NameCheck> checks_;
};

}  // namespace zarc
