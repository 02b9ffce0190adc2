// Shared pieces of the end-to-end tests: scratch folders, file trees, golden texts, byte fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_forge.h"
#include "support/run_tool.h"

namespace zarc::e2e {

using forge::ByteVector;

// A fresh folder from mkdtemp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // As the system resolves it (what getcwd reports inside it).
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

 private:
  std::string path_;
};

// Every file and folder below root, by path relative to root. Folders are keyed with a
// trailing '/' and an empty value, symbolic links (not followed) with a trailing '@' and
// their target; files hold their bytes.
using FileTree = std::map<std::string, std::string>;
FileTree ListTree(const std::string& root);
// Creates the folders and files of tree below root (keys as ListTree gives them, no links).
void MakeTree(const std::string& root, const FileTree& tree);
// tree with every folder above its entries added: {"a/b/c.tex"} gains "a/" and "a/b/".
FileTree WithParents(FileTree tree);
// tree with the entries of more added or replaced.
FileTree Merged(FileTree tree, const FileTree& more);

// Exact comparisons whose failure report stays small and quick for megabytes of text (a
// plain EXPECT_EQ diffs strings line by line, quadratic in the number of lines): the first
// difference with a few lines around it; for trees, the paths missing, extra or different.
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected);
::testing::AssertionResult SameTree(const FileTree& actual, const FileTree& expected);

// Lines printed by the program, each ended by LF.
std::string Lines(std::initializer_list<std::string_view> lines);

// A file of tests/golden, byte for byte.
std::string Golden(std::string_view name);

// The four banner lines every start prints.
std::string Banner();
// The six lines of the usage text.
std::string Usage();

// Started without arguments where no window can open (the tests give the program no
// display): the banner, at most one line saying why there is no window, the usage text.
::testing::AssertionResult IsLauncherFallback(const std::string& out);

// The exit code that goes with a run's expected output (LF or CR LF lines): 1 when a line
// begins with "ERROR: " or says the file is no ARC archive, 2 when one begins with "Error: "
// (the command line), 0 otherwise.
int ExitCodeFor(const std::string& out);

// The start of an import's stdout: banner, announcement, count, empty line.
std::string ImportHead(std::string_view folder_name, std::string_view arc_name, int file_count);

// Whole stdout of an export run that ends normally: banner, announcement, count, the
// progress lines given, "Done.".
std::string ExportOutput(std::string_view arc_name, std::string_view folder_name, int file_count,
                         const std::vector<std::string>& progress);
// Same up to the progress lines, ended by the given "ERROR: " message instead of "Done.".
std::string FailedExportOutput(std::string_view arc_name, std::string_view folder_name, int file_count,
                               const std::vector<std::string>& progress, std::string_view error);

// text with every "{DIR}" replaced by dir: expected texts that hold the scratch folder.
std::string WithDir(std::string text, const std::string& dir);

// ByteVector of a literal that may hold zero bytes: B("GMD\0"sv).
ByteVector B(std::string_view text);

// An entry holding content, deflated, with the size field shipped archives carry.
forge::ArcEntrySpec Raw(std::string name, std::string_view content, std::uint32_t type_field = 0);

// An entry of stored bytes as they are, with table values instead of their real ZSize or place.
forge::ArcEntrySpec Stored(std::string name, ByteVector stored, std::optional<std::int32_t> zsize = std::nullopt,
                            std::optional<std::int32_t> offset = std::nullopt);
std::string S(const ByteVector& bytes);

using forge::StoredZlib;

// The message text file export writes for these lines: byte order mark, CR LF after each.
std::string MessageText(std::initializer_list<std::string_view> lines);

}  // namespace zarc::e2e
