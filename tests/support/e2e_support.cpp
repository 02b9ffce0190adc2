// Scratch folders, tree listing, golden files and byte fixtures for the end-to-end tests.
#include "support/e2e_support.h"

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zarc::e2e {

namespace fs = std::filesystem;

// Uses TMPDIR when it is set and not empty, otherwise /tmp; mkdtemp fills in the six X's in place,
// which is why it is handed the pattern's own buffer.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zarc_e2e_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  // canonical resolves any link along TMPDIR, so Path() equals the working folder the child sees,
  // and the "{DIR}" texts filled in by WithDir match its messages.
  path_ = fs::canonical(pattern).string();
}

// Errors are ignored because a destructor must not throw; a failed removal only leaves the folder
// behind.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

FileTree ListTree(const std::string& root) {
  FileTree tree;
  std::error_code error;
  // A missing root gives an empty tree instead of an exception; symlink_status counts a root that
  // is a dangling link as present.
  if (!fs::exists(fs::symlink_status(root, error))) return tree;
  // The iterator's default options do not descend into linked folders, so a link inside the tree
  // is listed once, as a link, and never entered.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: relative() would resolve a link to where it points.
    const std::string relative = it->path().lexically_relative(root).string();
    // The link test must come first: is_directory follows the link, so a link to a folder would
    // otherwise be keyed "ui/" and its target's files read.
    if (it->is_symlink()) {
      tree[relative + "@"] = fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = S(forge::ReadFile(it->path().string()));
    }
  }
  return tree;
}

// Key order does not matter: each file's parent folders are created for it, and a "x@" key would
// become an ordinary file of that name.
void MakeTree(const std::string& root, const FileTree& tree) {
  for (const auto& [relative, content] : tree) {
    const fs::path path = fs::path(root) / relative;
    if (relative.ends_with('/')) {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      forge::WriteFile(path.string(), B(content));
    }
  }
}

// For "a/b/c.tex" the slashes at 1 and 3 add "a/" and "a/b/"; a folder key's own final slash is
// skipped, because at + 1 reaches the size.
FileTree WithParents(FileTree tree) {
  FileTree parents;
  for (const auto& item : tree) {
    const std::string& key = item.first;
    for (std::size_t at = key.find('/'); at != std::string::npos && at + 1 < key.size(); at = key.find('/', at + 1)) {
      parents[key.substr(0, at + 1)] = "";
    }
  }
  // merge keeps the values already in tree, so only missing folders are added.
  tree.merge(parents);
  return tree;
}

// Unlike WithParents, values from more win when a key is in both trees.
FileTree Merged(FileTree tree, const FileTree& more) {
  for (const auto& [key, value] : more) tree[key] = value;
  return tree;
}

namespace {

// The lines around byte at: up to two before, the line itself and two after.
std::string Around(const std::string& text, std::size_t at) {
  // Walks back until it meets the third newline before at, stopping just after it. For
  // "a\nb\nc\nd" with at 6 (the d), begin ends at 2, giving "b\nc\nd".
  std::size_t begin = std::min(at, text.size());
  for (int lines = 0; begin > 0; --begin) {
    if (text[begin - 1] == '\n' && ++lines > 2) break;
  }
  std::size_t end = std::min(at, text.size());
  // The newline ending at's own line counts as the first, so the excerpt ends before the newline
  // that closes the second line after it.
  for (int lines = 0; end < text.size(); ++end) {
    if (text[end] == '\n' && ++lines > 2) break;
  }
  // The excerpt is capped at 600 bytes so one long line cannot flood the report; PrintToString
  // quotes it and escapes control bytes.
  constexpr std::size_t kMost = 600;
  return ::testing::PrintToString(text.substr(begin, std::min(end - begin, kMost)));
}

// at is the first differing byte, or the shorter length when one text is a prefix of the other;
// line is 1-based and counted in expected.
std::string TextDifference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const auto line = 1 + std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  std::ostringstream report;
  report << "first difference at byte " << at << " (line " << line << "); sizes: actual " << actual.size()
         << ", expected " << expected.size() << "\n  actual:   " << Around(actual, at)
         << "\n  expected: " << Around(expected, at);
  return report.str();
}

}  // namespace

::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  // Equal texts return at once, so the report is built only on failure.
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << TextDifference(actual, expected);
}

::testing::AssertionResult SameTree(const FileTree& actual, const FileTree& expected) {
  std::ostringstream report;
  int issues = 0;
  // Every issue is counted, but only the first 20 are listed, so a wholly different tree gives a
  // full count with a short report.
  auto note = [&](const std::string& text) {
    if (++issues <= 20) report << "\n  " << text;
  };
  // Expected paths are checked for missing or changed content; a second pass then finds paths that
  // only actual holds.
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      note("missing:    " + ::testing::PrintToString(path));
    } else if (found->second != bytes) {
      note("different:  " + ::testing::PrintToString(path) + ": " + TextDifference(found->second, bytes));
    }
  }
  for (const auto& item : actual) {
    if (!expected.contains(item.first)) note("unexpected: " + ::testing::PrintToString(item.first));
  }
  if (issues == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << issues << " paths differ:" << report.str();
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string Golden(std::string_view name) {
  return S(forge::ReadFile(std::string(ZARC_SOURCE_DIR) + "/tests/golden/" + std::string(name)));
}

std::string Banner() { return Golden("banner.stdout"); }
std::string Usage() { return Golden("usage.stdout"); }

::testing::AssertionResult IsLauncherFallback(const std::string& out) {
  const std::string banner = Banner();
  const std::string usage = Usage();
  // The size check keeps the substr below from running on a negative length when the banner and
  // the usage text would overlap in a short output.
  if (out.size() < banner.size() + usage.size() || !out.starts_with(banner) || !out.ends_with(usage)) {
    return ::testing::AssertionFailure() << "not banner ... usage: " << ::testing::PrintToString(out);
  }
  const std::string between = out.substr(banner.size(), out.size() - banner.size() - usage.size());
  // Passes only if there is exactly one newline, as the last byte, with text before it; an empty
  // gap is also accepted.
  const bool one_line = between.size() > 1 && between.find('\n') == between.size() - 1;
  if (!between.empty() && !one_line) {
    return ::testing::AssertionFailure() << "more than one line between banner and usage: "
                                         << ::testing::PrintToString(between);
  }
  return ::testing::AssertionSuccess();
}

// An "Error: " line returns 2 at once, even after an "ERROR: " line; "ERROR: x\nError: y\n" gives
// 2, while "ERROR: x\n" alone gives 1.
int ExitCodeFor(const std::string& out) {
  int code = 0;
  std::size_t begin = 0;
  while (begin < out.size()) {
    // A last line without LF makes find return npos; min clamps it to the size, and begin then
    // passes the end, which ends the loop.
    const std::size_t end = std::min(out.find('\n', begin), out.size());
    std::string_view line = std::string_view(out).substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("ERROR: ") || line == "This is not a valid ARC file. Aborting...") code = 1;
    if (line.starts_with("Error: ")) return 2;
    begin = end + 1;
  }
  return code;
}

namespace {

// Each progress line gets its LF through Lines; the caller adds the closing "Done." or "ERROR: "
// text.
std::string ExportHead(std::string_view arc_name, std::string_view folder_name, int file_count,
                       const std::vector<std::string>& progress) {
  std::string text = Banner() + "Exporting files from " + std::string(arc_name) + " to " + std::string(folder_name) +
                     "...\n\nFile Count: " + std::to_string(file_count) + "\n\n";
  for (const std::string& line : progress) text += Lines({line});
  return text;
}

}  // namespace

std::string ImportHead(std::string_view folder_name, std::string_view arc_name, int file_count) {
  return Banner() + "Importing files from " + std::string(folder_name) + " to " + std::string(arc_name) +
         "...\n\nFile Count: " + std::to_string(file_count) + "\n\n";
}

std::string ExportOutput(std::string_view arc_name, std::string_view folder_name, int file_count,
                         const std::vector<std::string>& progress) {
  return ExportHead(arc_name, folder_name, file_count, progress) + "Done.\n\n";
}

std::string FailedExportOutput(std::string_view arc_name, std::string_view folder_name, int file_count,
                               const std::vector<std::string>& progress, std::string_view error) {
  return ExportHead(arc_name, folder_name, file_count, progress) + "ERROR: " + std::string(error) + "\n";
}

std::string WithDir(std::string text, const std::string& dir) {
  static constexpr std::string_view kMark = "{DIR}";
  // The search resumes after the inserted dir, so a dir that itself contains "{DIR}" is not
  // replaced again.
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + dir.size())) {
    text.replace(at, kMark.size(), dir);
  }
  return text;
}

// string_view carries its length, so zero bytes inside a "..."sv literal are kept; a plain char
// pointer would stop at the first one.
ByteVector B(std::string_view text) { return ByteVector(text.begin(), text.end()); }

std::string S(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

forge::ArcEntrySpec Raw(std::string name, std::string_view content, std::uint32_t type_field) {
  return forge::Entry(std::move(name), B(content), type_field);
}

forge::ArcEntrySpec Stored(std::string name, ByteVector stored, std::optional<std::int32_t> zsize,
                            std::optional<std::int32_t> offset) {
  forge::ArcEntrySpec entry;
  entry.name = std::move(name);
  entry.stored = std::move(stored);
  entry.zsize = zsize;
  entry.offset = offset;
  return entry;
}

// The byte order mark comes first, and CR LF follows every line, the last one included.
std::string MessageText(std::initializer_list<std::string_view> lines) {
  std::string text = "\xEF\xBB\xBF";
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace zarc::e2e
