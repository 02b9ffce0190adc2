// ExportARC: every entry of an archive to its file under the output folder.
//
// Workers read, inflate and convert entries ahead; the calling thread then does each
// entry's visible steps (folders, console line, file) strictly in table order, so output,
// files and the point where an error stops the run are those of one thread working alone.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arc_table.h"
#include "entry_file.h"
#include "entry_names.h"
#include "error.h"
#include "gmd.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "entry_paths.h"
#include "zlib_codec.h"

namespace zarc {

namespace {

// What a worker prepared for one entry, with each step's error kept for the commit.
struct ExportedEntry {
  std::exception_ptr refused;        // before anything is created: name or data range
  std::exception_ptr inflate_error;  // replaced by any later error of the entry
  std::exception_ptr classify_error;
  EntryKind kind;
  MemoryStream content;
  ConvertedText converted;
  // Content too large to hold: the commit inflates it again, in pieces straight into its file.
  bool large = false;
};

ExportedEntry PrepareEntry(const ByteSource& archive, const ArcTable& table, std::size_t i, NameCheck name_check) {
  ExportedEntry entry;
  const TZFiles& file = table.files[i];
  try {
    RefuseName(file.Name, name_check);
    EntryStream data(archive, table, file);
    try {
      entry.large = ReadContentUpTo(data, file.Stored, entry.content, table.layout.ContentLength(SizeField(table, i)),
                                    kLargeContent)
                        .over_limit;
    } catch (...) {
      entry.inflate_error = std::current_exception();
    }
  } catch (...) {
    entry.refused = std::current_exception();
    return entry;
  }
  try {
    entry.kind = ClassifyContent(entry.content);
  } catch (...) {
    entry.classify_error = std::current_exception();
    return entry;
  }
  if (entry.large) {
    entry.content = MemoryStream();
    return entry;
  }
  entry.converted = ConvertContent(entry.kind, entry.content);
  if (entry.kind.is_gmd) entry.content = MemoryStream();  // the text is all the commit needs
  return entry;
}

// Entry i classified, its content inflated whole in pieces, for a check ahead of the run;
// nothing when that fails: the entry's own error ends the run when its turn comes.
std::optional<EntryKind> KindAhead(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  try {
    EntryStream data(archive, table, table.files[i]);
    ContentReader reader(data, table.files[i].Stored);
    std::vector<std::uint8_t> chunk(kStreamChunk);
    MemoryStream head;
    for (std::size_t got; (got = reader.Read(chunk)) != 0;) {
      if (head.Size() == 0) head.WriteBuffer(chunk.data(), static_cast<std::int64_t>(std::min<std::size_t>(got, 16)));
    }
    return ClassifyContent(head);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// True when entries i and j, both inflated whole before, have the same content; compared in
// pieces, whatever their size.
bool SameContent(const ByteSource& archive, const ArcTable& table, std::size_t i, std::size_t j) {
  EntryStream data_i(archive, table, table.files[i]);
  EntryStream data_j(archive, table, table.files[j]);
  ContentReader reader_i(data_i, table.files[i].Stored);
  ContentReader reader_j(data_j, table.files[j].Stored);
  std::vector<std::uint8_t> chunk_i(kStreamChunk);
  std::vector<std::uint8_t> chunk_j(kStreamChunk);
  for (;;) {
    const std::size_t got = reader_i.Read(chunk_i);
    if (got != reader_j.Read(chunk_j) || !std::equal(chunk_i.begin(), chunk_i.begin() + static_cast<std::ptrdiff_t>(got),
                                                     chunk_j.begin())) {
      return false;
    }
    if (got == 0) return true;
  }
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

// Entries whose files would be one (a name spelled with other delimiters or "." levels, an
// extension cut at its zero byte): where their contents are the same, an unedited round trip
// gives each its bytes back; where they differ, the run stops here, before anything is
// written. Only entries whose names meet are inflated twice.
void RefuseEntriesSharingFiles(const ByteSource& archive, const ArcTable& table, const std::vector<NameCheck>& checks,
                               const std::string& folder) {
  const std::vector<TZFiles>& files = table.files;
  // Grouped by a hash of the key, so that a table of long names costs no copy of each; the
  // files' own keys below tell a hash shared by chance apart.
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A name the system cannot take fails at its entry anyway.
    if (checks[i] != NameCheck::kSafe || files[i].Name.size() >= platform::kLongestPath) continue;
    by_name[std::hash<std::string>()(FileKey(files[i].Name))].push_back(i);
  }
  for (const auto& [name_hash, group] : by_name) {
    if (group.size() < 2) continue;
    std::unordered_map<std::string, std::size_t> first_by_file;
    for (const std::size_t i : group) {
      const std::optional<EntryKind> kind = KindAhead(archive, table, i);
      if (!kind) continue;
      std::string file_key = FileKey(EntryFileName(std::string(files[i].Name), *kind));
      const auto [first, inserted] = first_by_file.try_emplace(std::move(file_key), i);
      if (!inserted && !SameContent(archive, table, first->second, i)) {
        throw Error(ErrorKind::kEntriesShareFile, {files[first->second].Name, files[i].Name,
                                          EntryFileName(EntryPath(folder, files[i].Name, PathUse::kExport), *kind)});
      }
    }
  }
}

// An entry whose file would be the archive, under the archive's own name: the run stops
// before anything is written. Only entries named like the archive are inflated for it; the
// archive under another name (a hard link) is refused at the entry's turn.
void RefuseOverwritingTheArchive(const platform::FileReader& archive, const ArcTable& table,
                                 const std::vector<NameCheck>& checks, const std::string& archive_path,
                                 const std::string& folder) {
  const std::string_view archive_name = FileNamePart(archive_path);
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const std::string_view name = FileNamePart(table.files[i].Name);
    if (checks[i] != NameCheck::kSafe || archive_name.size() <= name.size() ||
        archive_name.compare(0, name.size(), name) != 0 || archive_name[name.size()] != '.') {
      continue;
    }
    const std::string path = EntryPath(folder, table.files[i].Name, PathUse::kExport);
    if (!archive.IsFile(std::string(DirectoryPart(path)) + std::string(archive_name))) continue;
    const std::optional<EntryKind> kind = KindAhead(archive, table, i);
    if (!kind) continue;
    const std::string file_name = EntryFileName(path, *kind);
    if (archive.IsFile(file_name)) throw Error(ErrorKind::kWouldOverwriteArchive, {platform::AbsolutePath(file_name)});
  }
}

// A large message file inflated whole and converted on the committing thread, as its text
// needs it; memory that runs out escapes before anything is created for the entry. A damaged
// stream loses the content, which is then too short to classify.
void HoldWhole(const ByteSource& archive, const ArcTable& table, std::size_t i, ExportedEntry& entry) {
  entry.large = false;
  const TZFiles& file = table.files[i];
  EntryStream data(archive, table, file);
  try {
    ReadContentUpTo(data, file.Stored, entry.content, table.layout.ContentLength(SizeField(table, i)), INT64_MAX);
  } catch (const Error&) {
    entry.classify_error = std::make_exception_ptr(Error(ErrorKind::kStreamRead));
    return;
  }
  entry.converted = ConvertContent(entry.kind, entry.content);
  entry.content = MemoryStream();
}

// ExportFile for raw content too large to hold: inflated again and written in pieces. The
// file appears, and its line is printed, only once the whole stream inflated, so that a
// damaged entry ends the run as when held whole: no line and no file, its content lost and
// too short to classify. Write failures wait for the line, as when the file is written whole.
void ExportLargeFile(const ByteSource& archive, const ArcTable& table, const TZFiles& file, const std::string& file_name,
                     Console& console) {
  EntryStream data(archive, table, file);
  std::optional<platform::AtomicFileWriter> output;
  std::exception_ptr write_error;
  try {
    output.emplace(file_name, false);
  } catch (...) {
    write_error = std::current_exception();
  }
  // Written in turn with the inflation: a thread of its own for the writes measured slower.
  ContentReader reader(data, file.Stored);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  try {
    for (std::size_t got; (got = reader.Read(chunk)) != 0;) {
      if (write_error) continue;
      try {
        output->Write(std::span(chunk).first(got));
      } catch (...) {
        write_error = std::current_exception();
      }
    }
  } catch (const Error&) {
    throw Error(ErrorKind::kStreamRead);
  }
  console.WriteLine(std::string(msg::kExporting) + file_name);
  if (write_error) std::rethrow_exception(write_error);
  output->Commit();
}

}  // namespace

bool ExportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, const RunOptions& options) {
  // Both delimiters lead to the same file the announcement names.
  const platform::FileReader archive(platform::ToNativeDelimiters(InputFile));
  const auto table = OpenArchive(archive,
                                 std::string(msg::kExportingFrom) + std::string(FileNamePart(InputFile)) + " to " +
                                     std::string(FileNamePart(OutputFolder)) + "...",
                                 options.arc_key, console);
  if (!table) return false;
  const std::vector<TZFiles>& files = table->files;

  // Entries of one folder follow each other; their folders exist, and hold no link, after the
  // first. directory is the entries' path up to their file-name part.
  std::string_view last_directory_part;
  std::string directory;
  const std::vector<NameCheck> name_checks = CheckEntryNames(files);
  RefuseEntriesSharingFiles(archive, *table, name_checks, OutputFolder);
  RefuseOverwritingTheArchive(archive, *table, name_checks, platform::ToNativeDelimiters(InputFile), OutputFolder);
  RunInOrder<ExportedEntry>(
      files.size(), options.threads,
      [&](std::size_t i) { return PrepareEntry(archive, *table, i, name_checks[i]); },
      [&](std::size_t i, ExportedEntry& entry) {
        if (entry.refused) std::rethrow_exception(entry.refused);
        if (entry.large && entry.kind.is_gmd) HoldWhole(archive, *table, i, entry);
        // Memory that ran out leaves no content to go on with: said as such, not as the
        // empty content's error.
        if (IsOutOfMemory(entry.inflate_error)) std::rethrow_exception(entry.inflate_error);
        const std::string_view directory_part = DirectoryPart(files[i].Name);
        if (directory.empty() || directory_part != last_directory_part) {
          // Folders are made only where no link leads elsewhere.
          directory = EntryPath(OutputFolder, directory_part, PathUse::kExport);
          RefuseLinks(directory, EntryPath(OutputFolder, "", PathUse::kExport).size());
          MakePath(OutputFolder, directory_part);
          last_directory_part = directory_part;
        }
        if (entry.classify_error) std::rethrow_exception(entry.classify_error);
        // EntryPath of the name: its folder's path and its file-name part.
        const std::string file_name = EntryFileName(directory + std::string(FileNamePart(files[i].Name)), entry.kind);
        RefuseLinks(file_name, directory.size());
        if (archive.IsFile(file_name)) throw Error(ErrorKind::kWouldOverwriteArchive, {platform::AbsolutePath(file_name)});
        if (entry.large) {
          ExportLargeFile(archive, *table, files[i], file_name, console);
          return;
        }
        ExportFile(entry.kind, entry.content, entry.converted, file_name, console);
        if (entry.inflate_error) std::rethrow_exception(entry.inflate_error);
      },
      [](const ExportedEntry& entry) {
        return static_cast<std::size_t>(entry.content.Size()) + entry.converted.text.text.size();
      });

  console.WriteLine(msg::kDone);
  console.WriteLine("");
  return true;
}

}  // namespace zarc
