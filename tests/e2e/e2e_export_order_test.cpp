// Export on one thread or several gives the same lines and files, and an entry that fails
// stops the run exactly there: nothing of the entries after it reaches the disk.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

using forge::ArcEntrySpec;
using namespace std::literals;

// Each parameterized test runs once per setting below, handed to RunTool as an environment
// assignment; the test names take the text after '=', so "ZARC_THREADS=8" yields the suffix
// "8Threads".
const std::vector<std::string> kThreadSettings = {"ZARC_THREADS=1", "ZARC_THREADS=8"};

// Builds the prefix followed by i in decimal, by appending: ("f", 12) gives "f12".
std::string Numbered(std::string_view prefix, int i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// Good entry i in folder; every third one a message file.
struct GoodEntry {
  ArcEntrySpec entry;
  std::string line;
  std::string path;
  std::string bytes;
};

// Returns the archive entry together with its progress line, its output path and the bytes
// expected there. Multiples of three become message files whose "\r\n" shows as "</n>" in the
// text; filler only applies to the other, raw, entries.
GoodEntry Good(const std::string& folder, int i, std::size_t filler = 0) {
  const std::string file = Numbered("f", i);
  GoodEntry good;
  if (i % 3 == 0) {
    forge::GmdSpec gmd;
    gmd.messages = {Numbered("line ", i), "second\r\nhalf"};
    good.entry = forge::Entry(folder + "\\" + file, forge::BuildGmd(gmd));
    good.path = "out/" + folder + "/" + file + ".txt";
    good.bytes = MessageText({Numbered("line ", i), "second</n>half"});
  } else {
    // Building from the string_view literal keeps the zero byte after "TEX"; a char* literal would
    // end the string there.
    std::string content = Numbered(std::string("TEX\0"sv), i);
    // Filler repeats one letter picked by i % 26: i = 4 with filler 3 gives "TEX\0" "4eee".
    content.append(filler, static_cast<char>('a' + i % 26));
    good.entry = forge::Entry(folder + "\\" + file, B(content));
    good.path = "out/" + folder + "/" + file + ".tex";
    good.bytes = content;
  }
  good.line = "Exporting " + good.path;
  return good;
}

// A failing entry with the progress lines it prints before its error, the tree it leaves
// (bad_files) and the tree made before the run (before).
struct StopCase {
  std::string name;
  ArcEntrySpec bad;
  std::vector<std::string> bad_lines;
  std::string error;
  FileTree bad_files = {};
  FileTree before = {};
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::vector<StopCase> StopCases() {
  ByteVector bad_checksum = StoredZlib(B("TEX\0content"sv));
  // XOR with 0x55 changes the last stored byte, so the entry fails with a read error after its
  // out/bad/ folder exists.
  bad_checksum.back() ^= 0x55;
  forge::GmdSpec bad_gmd;
  // "\xFF" is not valid UTF-8, so converting this message fails after its progress line was
  // printed.
  bad_gmd.messages = {"fine", "\xFF"};
  const std::string stream_read = "Stream read error";
  return {
      {"NameLeaves",
       Stored("..\\x", forge::Deflate(B("TEX\0"sv)), 10, -1),
       {},
       "Entry name leaves the output folder: ..\\x"},
      {"DataOutside", Stored("bad\\b", forge::Deflate(B("TEX\0"sv)), 10, -1), {}, stream_read},
      {"WrongChecksum", Stored("bad\\b", bad_checksum), {}, stream_read, {{"out/bad/", ""}}},
      {"BadMessage",
       forge::Entry("bad\\b", forge::BuildGmd(bad_gmd)),
       {"Exporting out/bad/b.txt"},
       "No mapping for the Unicode character exists in the target multi-byte code page",
       {{"out/bad/", ""}}},
      {"TargetIsFolder",
       forge::Entry("bad\\b", B("TEX\0"sv)),
       {"Exporting out/bad/b.tex"},
       "Cannot create file \"{DIR}/out/bad/b.tex\". Is a directory",
       {{"out/bad/b.tex/", ""}},
       {{"out/bad/b.tex/", ""}}},
  };
}

class ExportStopTest : public ::testing::TestWithParam<std::tuple<StopCase, std::string>> {};

TEST_P(ExportStopTest, NothingAfterTheFailingEntry) {
  const auto& [c, threads] = GetParam();
  TempDir dir;
  // 300 entries after the failure give several workers room to run ahead, so any of their files
  // reaching the disk would break the tree comparison.
  constexpr int kBefore = 40;
  constexpr int kAfter = 300;
  std::vector<ArcEntrySpec> entries;
  std::vector<std::string> progress;
  // The expected tree starts from what the failing entry leaves; good entries before it are then
  // added.
  FileTree expected = c.bad_files;
  for (int i = 0; i < kBefore; ++i) {
    GoodEntry good = Good(Numbered("g", i), i);
    entries.push_back(good.entry);
    progress.push_back(good.line);
    expected[good.path] = good.bytes;
  }
  entries.push_back(c.bad);
  progress.insert(progress.end(), c.bad_lines.begin(), c.bad_lines.end());
  // Entries after the failure go into h-folders but into neither progress nor expected, so any of
  // their lines or files fails the checks.
  for (int i = 0; i < kAfter; ++i) entries.push_back(Good(Numbered("h", i), i).entry);
  const ByteVector arc = forge::BuildArc(entries);
  expected["in.arc"] = S(arc);
  MakeTree(dir.Path(), Merged(c.before, {{"in.arc", S(arc)}}));

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path(), ToolPath(), {threads});

  // The announced count is all 341 entries (40 + 1 + 300), because it comes from the table before
  // any entry is exported.
  EXPECT_TRUE(SameText(
      run.out, FailedExportOutput("in.arc", "out", kBefore + 1 + kAfter, progress, WithDir(c.error, dir.Path()))));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(expected)));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportStopTest,
                         ::testing::Combine(::testing::ValuesIn(StopCases()), ::testing::ValuesIn(kThreadSettings)),
                         [](const auto& info) {
                           // Joins the case name and the thread count, e.g. "BadMessage_8Threads".
                           return std::get<0>(info.param).name + "_" +
                                  std::get<1>(info.param).substr(std::get<1>(info.param).find('=') + 1) + "Threads";
                         });

// A large entry first and many small ones after: workers finish out of order, the lines
// and files must not.
class ExportThreadsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportThreadsTest, SameResultInTableOrder) {
  TempDir dir;
  std::vector<ArcEntrySpec> entries;
  std::vector<std::string> progress;
  FileTree expected;
  for (int i = 0; i < 500; ++i) {
    // Three entries to a folder; entries 1, 101, 201, ... are large.
    GoodEntry good = Good(Numbered("d", i / 3), i, i % 100 == 1 ? 1000000 : static_cast<std::size_t>(i));
    entries.push_back(good.entry);
    progress.push_back(good.line);
    expected[good.path] = good.bytes;
  }
  const ByteVector arc = forge::BuildArc(entries);
  expected["in.arc"] = S(arc);
  MakeTree(dir.Path(), {{"in.arc", S(arc)}});

  // The same archive is run under each thread setting, and both must give the lines and the files
  // in table order.
  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path(), ToolPath(), {GetParam()});

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", 500, progress)));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(expected)));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportThreadsTest, ::testing::ValuesIn(kThreadSettings),
                         [](const auto& info) { return info.param.substr(info.param.find('=') + 1) + "Threads"; });

}  // namespace
}  // namespace zarc::e2e
