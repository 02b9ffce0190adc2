// Hostile archives and folders: nothing is written or read outside the folder, the archive
// being read is never overwritten, entries never silently share a file, and names cannot
// forge console lines. Every case checks the whole scratch tree afterwards, the archive's
// parent and a user's folder beside it included.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The scratch tree: work/game.arc, the folder work/out, a user's folder user/ beside it.
const FileTree kUserFiles = {{"user/", ""}, {"user/notes.txt", "mine"}, {"work/zz", "a file of the user's"}};

struct TrustCase {
  std::string name;
  std::vector<forge::ArcEntrySpec> entries;
  std::function<void(const TempDir&)> arrange;  // links and files put in place first
  std::vector<std::string> args;                // run in work/
  std::vector<std::string> progress;
  std::string error;                            // empty: the run ends with "Done."; {DIR}: the scratch folder
  FileTree written;                             // what the run adds to the tree, below the root
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

std::vector<TrustCase> TrustCases() {
  return {
      // The extension comes from the content: its delimiters could add a level or leave.
      {"ExtensionWithADelimiter",
       {Raw(".", "/zz\0data"sv), Raw("", "./q\0"sv), Raw("x", "\\a\x01more"sv)},
       {},
       {"-e", "game.arc", "out"},
       {"Exporting out/.._zz", "Exporting out/.._q", "Exporting out/x._a_"},
       "",
       {{"work/out/", ""}, {"work/out/.._zz", S(B("/zz\0data"sv))}, {"work/out/.._q", S(B("./q\0"sv))}, {"work/out/x._a_", "\\a\x01more"}}},
      {"ExportOverItsOwnArchive",
       {Raw("keep", "TEX\0first"sv), Raw("game", "ARC\0small"sv)},
       {},
       {"-e", "game.arc", "."},
       {},
       "Export would overwrite the archive it reads: {DIR}/work/game.arc",
       {}},
      // Under another name it is found at the entry's turn: the files before it are written.
      {"ExportOverItsOwnArchiveThroughAnotherName",
       {Raw("keep", "TEX\0first"sv), Raw("other", "ARC\0small"sv)},
       [](const TempDir& dir) { fs::create_hard_link(dir / "work/game.arc", dir / "work/other.arc"); },
       {"-e", "game.arc", "."},
       {"Exporting ./keep.tex"},
       "Export would overwrite the archive it reads: {DIR}/work/other.arc",
       {{"work/other.arc", "(the archive)"}, {"work/keep.tex", S(B("TEX\0first"sv))}}},
      // Entries that name one file with different bytes: each gets a file of its own, named
      // with its type's hash and, the hashes being the same, its place in the table.
      {"SameNameOtherBytes",
       {Raw("ui\\icon", "TEX\0one"sv), Raw("ui\\icon", "TEX\0two"sv)},
       {},
       {"-e", "game.arc", "out"},
       {"Exporting out/ui/icon.00000000~0.tex", "Exporting out/ui/icon.00000000~1.tex"},
       "",
       {{"work/out/", ""},
        {"work/out/ui/", ""},
        {"work/out/ui/icon.00000000~0.tex", S(B("TEX\0one"sv))},
        {"work/out/ui/icon.00000000~1.tex", S(B("TEX\0two"sv))}}},
      {"OtherSpellingsOfOneName",
       {Raw("ui\\icon", "TEX\0one"sv, 7), Raw("a", "TEX\0a"sv), Raw("ui/./icon", "TEX\0two"sv, 9)},
       {},
       {"-e", "game.arc", "out"},
       {"Exporting out/ui/icon.00000007.tex", "Exporting out/a.tex", "Exporting out/ui/./icon.00000009.tex"},
       "",
       {{"work/out/", ""},
        {"work/out/ui/", ""},
        {"work/out/a.tex", S(B("TEX\0a"sv))},
        {"work/out/ui/icon.00000007.tex", S(B("TEX\0one"sv))},
        {"work/out/ui/icon.00000009.tex", S(B("TEX\0two"sv))}}},
      {"MagicsThatDifferAfterAZeroByte",
       {Raw("m", "AB\0x"sv), Raw("m", "AB\0\x01y"sv)},
       {},
       {"-e", "game.arc", "out"},
       {"Exporting out/m.00000000~0.ab", "Exporting out/m.00000000~1.ab"},
       "",
       {{"work/out/", ""}, {"work/out/m.00000000~0.ab", S(B("AB\0x"sv))}, {"work/out/m.00000000~1.ab", S(B("AB\0\x01y"sv))}}},
      // A name the others' new names would take: refused before anything is written.
      {"NewNameTakenByAnotherEntry",
       {Raw("m", "TEX\0one"sv, 5), Raw("m", "TEX\0two"sv, 6), Raw("m.00000005", "TEX\0three"sv)},
       {},
       {"-e", "game.arc", "out"},
       {},
       "Entries m and m.00000005 differ but would share one file: out/m.00000005.tex",
       {}},
      // Links inside the folder are never followed; the folder given may be one.
      {"SubfolderLinkedOutside",
       {Raw("a", "TEX\0a"sv), Raw("ui\\icon", "TEX\0icon"sv)},
       [](const TempDir& dir) {
         fs::create_directories(dir / "work/out");
         fs::create_directory_symlink(dir / "user", dir / "work/out/ui");
       },
       {"-e", "game.arc", "out"},
       {"Exporting out/a.tex"},
       "The folder holds a link, which is not followed: {DIR}/work/out/ui",
       {{"work/out/", ""}, {"work/out/a.tex", S(B("TEX\0a"sv))}, {"work/out/ui@", "{DIR}/user"}}},
      {"EntryFileLinkedToAUsersFile",
       {Raw("x", "TEX\0x"sv)},
       [](const TempDir& dir) {
         fs::create_directories(dir / "work/out");
         fs::create_symlink(dir / "user/notes.txt", dir / "work/out/x.tex");
       },
       {"-e", "game.arc", "out"},
       {},
       "The folder holds a link, which is not followed: {DIR}/work/out/x.tex",
       {{"work/out/", ""}, {"work/out/x.tex@", "{DIR}/user/notes.txt"}}},
      {"DanglingLink",
       {Raw("x", "TEX\0x"sv)},
       [](const TempDir& dir) {
         fs::create_directories(dir / "work/out");
         fs::create_symlink(dir / "user/created.txt", dir / "work/out/x.tex");
       },
       {"-e", "game.arc", "out"},
       {},
       "The folder holds a link, which is not followed: {DIR}/work/out/x.tex",
       {{"work/out/", ""}, {"work/out/x.tex@", "{DIR}/user/created.txt"}}},
      {"FolderGivenIsALink",
       {Raw("ui\\x", "TEX\0x"sv)},
       [](const TempDir& dir) {
         fs::create_directories(dir / "work/real");
         fs::create_directory_symlink(dir / "work/real", dir / "work/out");
       },
       {"-e", "game.arc", "out"},
       {"Exporting out/ui/x.tex"},
       "",
       {{"work/out@", "{DIR}/work/real"}, {"work/real/", ""}, {"work/real/ui/", ""}, {"work/real/ui/x.tex", S(B("TEX\0x"sv))}}},
      // Control characters would retitle the terminal or forge lines; shown escaped, refused.
      {"NameWithATerminalSequence",
       {Raw("a", "TEX\0a"sv), Raw("b\x1B]0;owned\x07", "TEX\0b"sv)},
       {},
       {"-e", "game.arc", "out"},
       {"Exporting out/a.tex"},
       "Entry name holds a control character: b\\x1B]0;owned\\x07",
       {{"work/out/", ""}, {"work/out/a.tex", S(B("TEX\0a"sv))}}},
      {"NameThatForgesLines",
       {Raw("x\r\nDone.\r\nERROR: fake", "TEX\0x"sv)},
       {},
       {"-e", "game.arc", "out"},
       {},
       "Entry name holds a control character: x\\x0D\\x0ADone.\\x0D\\x0AERROR: fake",
       {}},
  };
}

class TrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustTest, NothingOutsideTheFolderChanges) {
  const TrustCase& c = GetParam();
  TempDir dir;
  MakeTree(dir.Path(), kUserFiles);
  fs::create_directories(dir / "work");
  const ByteVector archive = forge::BuildArc(c.entries);
  forge::WriteFile(dir / "work/game.arc", archive);
  if (c.arrange) c.arrange(dir);

  const RunResult run = RunTool(c.args, dir / "work");
  EXPECT_EQ(run.exit_code, c.error.empty() ? 0 : 1);
  const int count = static_cast<int>(c.entries.size());
  EXPECT_TRUE(SameText(run.out, c.error.empty() ? ExportOutput("game.arc", c.args[2], count, c.progress)
                                                : FailedExportOutput("game.arc", c.args[2], count, c.progress,
                                                                     WithDir(c.error, dir.Path()))));
  FileTree expected = Merged(kUserFiles, {{"work/", ""}, {"work/game.arc", S(archive)}});
  for (auto [path, content] : c.written) {
    expected[path] = content == "(the archive)" ? S(archive) : WithDir(content, dir.Path());
  }
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), expected));
}

INSTANTIATE_TEST_SUITE_P(e2e, TrustTest, ::testing::ValuesIn(TrustCases()),
                         [](const auto& info) { return info.param.name; });

// Import reads nothing through a link: a private file would be packed into an archive the
// user then shares. Nothing is written: no .NEW, no temporary file.
TEST(e2eTrust, ImportFollowsNoLink) {
  TempDir dir;
  MakeTree(dir.Path(), kUserFiles);
  fs::create_directories(dir / "work");
  const ByteVector archive = forge::BuildArc({Raw("a", "TEX\0a"sv), Raw("secret", "TXT\0public"sv)});
  forge::WriteFile(dir / "work/game.arc", archive);
  ASSERT_EQ(RunTool({"-e", "game.arc", "out"}, dir / "work").exit_code, 0);
  fs::remove(dir / "work/out/secret.txt");
  fs::create_symlink(dir / "user/notes.txt", dir / "work/out/secret.txt");
  const FileTree before = ListTree(dir.Path());

  const RunResult run = RunTool({"-i", "game.arc", "out"}, dir / "work");
  EXPECT_NE(run.out.find("ERROR: The folder holds a link, which is not followed: " + (dir / "work/out/secret.txt")),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), before));
}

// An entry file larger than an entry can hold is refused unread; one past what a true size
// field holds is refused before the new archive is put in place. Sparse files: no disk.
TEST(e2eTrust, ImportRefusesWhatTheFormatCannotHold) {
  const struct {
    const char* name;
    std::uintmax_t size;
    std::string error;
  } cases[] = {
      {"past 2 GiB", std::uintmax_t{1} << 31, "File too large for an archive entry: {DIR}/work/out/big.big"},
      {"past the size field", (std::uintmax_t{1} << 29) + 1, "Entry big is too large for its size field (536870913 bytes)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "work");
    forge::WriteFile(dir / "work/game.arc", forge::BuildArc({Raw("big", "BIG\0small"sv)}));
    ASSERT_EQ(RunTool({"-e", "game.arc", "out"}, dir / "work").exit_code, 0);
    fs::resize_file(dir / "work/out/big.big", c.size);
    const RunResult run = RunTool({"-i", "game.arc", "out"}, dir / "work");
    EXPECT_NE(run.out.find("ERROR: " + WithDir(c.error, dir.Path())), std::string::npos) << c.name << run.out;
    EXPECT_FALSE(fs::exists(dir / "work/game.arc.NEW")) << c.name;
  }
}

}  // namespace
}  // namespace zarc::e2e
