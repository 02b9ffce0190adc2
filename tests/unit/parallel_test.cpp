// Export and import on several threads give exactly what one thread gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "archive_forge.h"
#include "error.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;
namespace fs = std::filesystem;

// What one run leaves behind, compared across thread counts: the console lines, the output tree,
// and the rebuilt archive if there is one.
struct PipelineRun {
  std::vector<std::string> lines;
  std::map<std::string, ByteVector> files;  // relative path -> bytes, directories as empty entries
  ByteVector rebuilt;
  bool has_rebuilt = false;
};

// Keys are paths relative to root; directories get a trailing slash and no bytes, so empty
// directories count too. A missing root yields an empty map, as after an export that failed before
// creating it.
std::map<std::string, ByteVector> Tree(const std::string& root) {
  std::map<std::string, ByteVector> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    tree[relative + (item.is_directory() ? "/" : "")] = item.is_directory() ? ByteVector{} : forge::ReadFile(item.path().string());
  }
  return tree;
}

// Runs op on a copy of the archive in its own folder; lines mention only relative paths.
PipelineRun RunOp(bool (*op)(const std::string&, const std::string&, Console&, const RunOptions&), const ByteVector& archive,
         const std::map<std::string, ByteVector>& folder_before, const char* threads) {
  testing::TempDir temp;
  const fs::path old_cwd = fs::current_path();
  // Working inside the fresh temp directory lets archive and folder be the relative "a.arc" and
  // "out". Console lines then read the same whatever the temp path, so runs compare equal.
  fs::current_path(temp.str());
  forge::WriteFile("a.arc", archive);
  for (const auto& [path, bytes] : folder_before) {
    fs::create_directories(fs::path("out/" + path).parent_path());
    forge::WriteFile("out/" + path, bytes);
  }
  testing::CaptureConsole console;
  // An Error thrown by the operation becomes an "ERROR: " line, so failing and succeeding runs are
  // compared through their lines alike.
  try {
    op("a.arc", "out", console, RunOptions{ThreadsFromSetting(threads), std::nullopt});
  } catch (const Error& error) {
    console.lines.push_back(std::string("ERROR: ") + error.what());
  }
  PipelineRun run;
  run.lines = console.lines;
  run.files = Tree("out");
  run.has_rebuilt = fs::exists("a.arc.NEW");
  if (run.has_rebuilt) run.rebuilt = forge::ReadFile("a.arc.NEW");
  // Only the archive, its .NEW and the output folder may remain; a run on any thread count must
  // leave nothing else in the directory.
  for (const auto& item : fs::directory_iterator(".")) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "a.arc" || name == "a.arc.NEW" || name == "out") << "left behind: " << name;
  }
  // Restored so that later runs and tests resolve paths from the original directory.
  fs::current_path(old_cwd);
  return run;
}

// Every fifth entry is a GMD message file, and the rest are "TEX"-prefixed blobs. Seven entries go
// in each directory. For example, entry 12 is "dir1\\e12" with 100 + 12 * 37 % 5000 = 544 filler
// bytes of 'm'.
std::vector<forge::ArcEntrySpec> ManyEntries(int count) {
  std::vector<forge::ArcEntrySpec> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = "dir" + std::to_string(i / 7) + "\\e" + std::to_string(i);
    if (i % 5 == 0) {
      forge::GmdSpec gmd_shape;
      gmd_shape.messages = {"message " + std::to_string(i), "line\r\nbreak", "\xC3\xA9"};
      entries.push_back(forge::Entry(name, forge::BuildGmd(gmd_shape)));
    } else {
      ByteVector content = forge::ToBytes(std::string("TEX") + std::string(static_cast<std::size_t>(100 + i * 37 % 5000), static_cast<char>('a' + i % 26)));
      entries.push_back(forge::Entry(name, content));
    }
  }
  return entries;
}

// files_before_failure counts the files an export keeps; import_fails says whether import should
// write no .NEW.
struct Case {
  const char* name;
  std::function<void(std::vector<forge::ArcEntrySpec>&)> spoil;
  std::size_t files_before_failure;  // entries whose files an export keeps; 0 = no failure
  bool import_fails;
};

// Each spoiled entry sits in the middle of 300, so with several threads later entries are already
// being worked on when it fails.
const Case kCases[] = {
    {"clean", [](auto&) {}, 0, false},
    {"bad data in the middle", [](auto& e) { e[150].stored[0] ^= 0xFF; }, 150, true},
    {"bad name in the middle", [](auto& e) { e[201].name = "..\\up"; }, 201, true},
    {"data range outside in the middle", [](auto& e) { e[99].zsize = 0x7FFFFFFF; }, 99, true},
    {"message not UTF-8 in the middle", [](auto& e) {
       forge::GmdSpec gmd_shape;
       gmd_shape.messages = {"ok", "bad\xFF", "as many as the text has lines"};
       e[120] = forge::Entry(e[120].name, forge::BuildGmd(gmd_shape));
     }, 120, false},  // import takes the messages from the text file
};

TEST(Parallel, ExportIsTheSameOnEveryThreadCount) {
  for (const Case& c : kCases) {
    auto entries = ManyEntries(300);
    c.spoil(entries);
    const ByteVector archive = forge::BuildArc(entries);
    const PipelineRun one = RunOp(ExportARC, archive, {}, "1");
    for (const char* threads : {"2", "4", "9"}) {
      const PipelineRun many = RunOp(ExportARC, archive, {}, threads);
      EXPECT_EQ(many.lines, one.lines) << c.name << " threads " << threads;
      EXPECT_TRUE(many.files == one.files) << c.name << " threads " << threads;
    }
    // A failing entry leaves the files of the entries before it, and no later one.
    std::size_t files = 0;
    // Counts files only; directory keys end in '/'.
    for (const auto& [path, bytes] : one.files) files += path.back() != '/';
    EXPECT_EQ(files, c.files_before_failure == 0 ? 300 : c.files_before_failure) << c.name;
    // The last line is an "ERROR: " line exactly when a failure is expected.
    EXPECT_EQ(one.lines.back().rfind("ERROR: ", 0) == 0, c.files_before_failure != 0) << c.name;
  }
}

TEST(Parallel, ImportIsTheSameOnEveryThreadCount) {
  const auto clean = ManyEntries(300);
  const ByteVector source = forge::BuildArc(clean);
  // An edited folder: some texts changed, some files swapped, some missing.
  std::map<std::string, ByteVector> folder = RunOp(ExportARC, source, {}, "1").files;
  std::erase_if(folder, [](const auto& item) { return item.first.back() == '/' || item.first.find("e3.") != std::string::npos; });
  // Replaces e0's exported text with new lines that use both the tag and CR LF breaks.
  folder["dir0/e0.txt"] = forge::ToBytes("\xEF\xBB\xBFnew text</n>here\r\nx\r\ny\r\n");
  folder["dir2/e17.tex"] = forge::ToBytes("swapped in");

  for (const Case& c : kCases) {
    auto entries = clean;
    c.spoil(entries);
    const ByteVector archive = forge::BuildArc(entries);
    const PipelineRun one = RunOp(ImportARC, archive, folder, "1");
    // Bad data, a bad name or a bad range stop the import. The message row still rebuilds, because
    // the text file supplies its messages.
    EXPECT_EQ(one.has_rebuilt, !c.import_fails) << c.name;
    for (const char* threads : {"2", "4", "9"}) {
      const PipelineRun many = RunOp(ImportARC, archive, folder, threads);
      EXPECT_EQ(many.lines, one.lines) << c.name << " threads " << threads;
      EXPECT_EQ(many.has_rebuilt, one.has_rebuilt) << c.name;
      EXPECT_TRUE(many.rebuilt == one.rebuilt) << c.name << " threads " << threads;
    }
  }
  // Too few lines in a middle text stops import there, also with workers ahead.
  folder["dir20/e140.txt"] = forge::ToBytes("\xEF\xBB\xBFone line");
  // e140 is a message entry in dir20 (140 % 5 == 0, 140 / 7 = 20), and its text now has a single
  // line. Import stops there with the index error and writes no .NEW.
  const PipelineRun one = RunOp(ImportARC, source, folder, "1");
  const PipelineRun many = RunOp(ImportARC, source, folder, "4");
  EXPECT_EQ(one.lines.back(), "ERROR: List index out of bounds (1)");
  EXPECT_EQ(many.lines, one.lines);
  EXPECT_FALSE(many.has_rebuilt);
}

}  // namespace
}  // namespace zarc
