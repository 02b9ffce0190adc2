// "Readme.txt" next to the executable: written once when missing, never touched otherwise,
// and a folder where it cannot be written only costs a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// BinNames drops this name, so what is left in bin is only what the test placed there or the run
// created.
constexpr const char* kToolName = "Zantobel_ARC_Tool";
// Decoy content, placed in the working folder. ExpectOperationRan checks that it survives every
// run, so the program must not write its Readme into the current folder.
const std::string kWorkingFolderReadme = "a Readme in the working folder is not the tool's\n";

// A private copy of the program in <dir>/bin, run from <dir>/work, which holds an
// archive and a Readme.txt of its own that the program must not take for its own.
class ReadmeFixture {
 public:
  // Builds bin and work inside one TempDir. The program copy in bin is what runs, and work holds a
  // one-entry archive with entry "x" plus the decoy Readme. bin has to exist before copy_file can
  // place the program in it.
  ReadmeFixture() {
    fs::create_directories(bin());
    fs::copy_file(ToolPath(), Exe());
    // Gives the owner read, write and execute on the copy, so it can be run.
    fs::permissions(Exe(), fs::perms::owner_all);
    MakeTree(work(), {{"in.arc", S(forge::BuildArc({forge::Entry("x", B("TEX\0body"sv))}))},
                      {"Readme.txt", kWorkingFolderReadme}});
  }

  std::string bin() const { return dir_ / "bin"; }
  std::string work() const { return dir_ / "work"; }
  std::string Exe() const { return bin() + "/" + kToolName; }
  std::string Readme() const { return bin() + "/Readme.txt"; }

  // Runs the copy rather than ToolPath(), with work as the current folder, so "next to the
  // executable" means bin.
  RunResult Run(const std::vector<std::string>& args) const { return RunTool(args, work(), Exe()); }

  // Names in bin, besides the program itself.
  std::set<std::string> BinNames() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(bin())) names.insert(item.path().filename().string());
    names.erase(kToolName);
    return names;
  }

 private:
  TempDir dir_;
};

// What the operations of the table print after the banner, and what they leave in work.
struct Operation {
  std::vector<std::string> args;
  std::string after_banner;
  FileTree work_after;
  // When set, stdout is checked with IsLauncherFallback instead of against the banner plus
  // after_banner; after_banner still sets the expected exit code.
  bool launcher = false;  // no arguments: the launcher's fallback instead of after_banner
};

// A successful export of the single entry. The "out/" key with empty content stands for the folder
// itself, and out/x.tex holds the entry's bytes.
Operation ExportOperation() {
  return {{"-e", "in.arc", "out"},
          Lines({"Exporting files from in.arc to out...", "", "File Count: 1", "", "Exporting out/x.tex", "Done.", ""}),
          {{"out/", ""}, {"out/x.tex", "TEX\0body"s}}};
}
// -h prints the usage even with archive arguments, and adds nothing to work.
Operation HelpOperation() { return {{"-h", "in.arc", "out"}, Usage(), {}}; }
Operation NoArguments() { return {{}, "", {}, true}; }
Operation WrongOption() {
  return {{"-x", "in.arc", "out"}, Lines({"Error: Wrong command-line argument (-x)"}) + Usage(), {}};
}
// The {DIR} placeholder is filled with the work folder by WithDir in ExpectOperationRan.
Operation FailingExport() {
  return {{"-e", "missing.arc", "out"},
          Lines({"ERROR: Cannot open file \"{DIR}/missing.arc\". No such file or directory"}),
          {}};
}

// Checks stdout, exit code and the work tree. Both suites share it, so whatever happens to the
// Readme, the operation's own output and files must not change.
void ExpectOperationRan(const Operation& op, const ReadmeFixture& f, const RunResult& run) {
  if (op.launcher) {
    EXPECT_TRUE(IsLauncherFallback(run.out));
  } else {
    EXPECT_TRUE(SameText(run.out, Banner() + WithDir(op.after_banner, f.work())));
  }
  // The exit code is derived from the expected text, so an empty after_banner (the launcher case)
  // is checked too.
  EXPECT_EQ(run.exit_code, ExitCodeFor(op.after_banner));
  FileTree expected_work = Merged({{"in.arc", ""}, {"Readme.txt", kWorkingFolderReadme}}, op.work_after);
  FileTree work = ListTree(f.work());
  // Blanks the archive's bytes on both sides, so only its presence in work is compared.
  work["in.arc"] = "";  // the archive is only read; its bytes are not the point here
  EXPECT_TRUE(SameTree(work, expected_work));
}

struct ReadmeCase {
  std::string name;
  std::function<Operation()> operation;
  std::optional<std::string> readme_before;  // nullopt: no Readme.txt next to the program
};

void PrintTo(const ReadmeCase& c, std::ostream* os) { *os << c.name; }

class ReadmeTest : public ::testing::TestWithParam<ReadmeCase> {};

TEST_P(ReadmeTest, WrittenOnlyWhenMissing) {
  const ReadmeCase& c = GetParam();
  ReadmeFixture f;
  // Places the case's own Readme before the run; nullopt leaves bin without one.
  if (c.readme_before) MakeTree(f.bin(), {{"Readme.txt", *c.readme_before}});
  const Operation op = c.operation();

  const RunResult run = f.Run(op.args);

  ExpectOperationRan(op, f, run);
  EXPECT_EQ(run.err, "");
  // Exactly one name besides the program remains, so no temporary or extra file is left in bin.
  EXPECT_EQ(f.BinNames(), std::set<std::string>{"Readme.txt"});
  // With no Readme before, the golden text is expected; otherwise the earlier content must still
  // be there, the empty one included.
  EXPECT_TRUE(SameText(S(forge::ReadFile(f.Readme())), c.readme_before.value_or(Golden("readme.txt"))));
}

// Every operation is tried with a missing Readme, and export, help and no arguments with an
// existing one that must be kept.
INSTANTIATE_TEST_SUITE_P(e2e, ReadmeTest,
                         ::testing::ValuesIn(std::vector<ReadmeCase>{
                             {"MissingOnExport", ExportOperation, std::nullopt},
                             {"MissingOnHelp", HelpOperation, std::nullopt},
                             {"MissingWithoutArguments", NoArguments, std::nullopt},
                             {"MissingOnWrongOption", WrongOption, std::nullopt},
                             {"MissingOnFailingExport", FailingExport, std::nullopt},
                             {"EmptyKept", ExportOperation, ""},
                             {"EmptyKeptWithoutArguments", NoArguments, ""},
                             {"EditedKept", HelpOperation, "my own notes\r\nsecond line"},
                             {"BinaryKept", ExportOperation, "\xFF\xFE\0junk"s},
                             {"OtherUsageKept", ExportOperation, "Usage: something else\r\n"},
                         }),
                         [](const auto& info) { return info.param.name; });

// Places where "Readme.txt" cannot be written, each made so that root cannot write there either.
enum class Block { FolderOfThatName, LinkIntoMissingFolder, LinkThroughFile, ReadOnlyFolder };

struct UnwritableCase {
  std::string name;
  Block block;
  std::function<Operation()> operation;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class ReadmeUnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(ReadmeUnwritableTest, WarnsOnceAndCarriesOn) {
  const UnwritableCase& c = GetParam();
  ReadmeFixture f;
  // Most blocks leave an entry named Readme.txt in bin (a folder or a link), so it is expected
  // after the run.
  std::set<std::string> bin_names = {"Readme.txt"};
  switch (c.block) {
    case Block::FolderOfThatName:
      fs::create_directory(f.Readme());
      break;
    case Block::LinkIntoMissingFolder:
      // A relative, dangling link: it points to missing/Readme.txt inside bin, whose folder does
      // not exist, so writing through it fails.
      fs::create_symlink("missing/Readme.txt", f.Readme());
      break;
    case Block::LinkThroughFile:
      MakeTree(f.bin(), {{"blocker", "a file, not a folder"}});
      // The link's path runs through a regular file, so its target can never be created.
      fs::create_symlink("blocker/Readme.txt", f.Readme());
      bin_names.insert("blocker");
      break;
    case Block::ReadOnlyFolder:
      // root ignores permission bits and would write the file anyway, so the case cannot be tested
      // as root.
      if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
      bin_names.clear();
      // Only read and execute remain, so nothing can be created in bin; the expected set was
      // cleared because no Readme can appear.
      fs::permissions(f.bin(), fs::perms::owner_read | fs::perms::owner_exec);
      break;
  }
  const Operation op = c.operation();

  const RunResult run = f.Run(op.args);
  // Write permission is restored straight after the run, before any check, so the checks can read
  // bin and the TempDir can be removed.
  if (c.block == Block::ReadOnlyFolder) fs::permissions(f.bin(), fs::perms::owner_all);

  ExpectOperationRan(op, f, run);
  // One line, and it says which file could not be written.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // Together with the count of one newline, this means stderr is exactly one complete line.
  EXPECT_TRUE(run.err.ends_with('\n')) << run.err;
  EXPECT_NE(run.err.find("Readme.txt"), std::string::npos) << run.err;
  EXPECT_EQ(f.BinNames(), bin_names);
  switch (c.block) {
    case Block::FolderOfThatName:
      EXPECT_TRUE(fs::is_directory(f.Readme()));
      // The program wrote nothing into the folder that stands in the Readme's place.
      EXPECT_TRUE(fs::is_empty(f.Readme()));
      break;
    case Block::LinkIntoMissingFolder:
    case Block::LinkThroughFile:
      EXPECT_TRUE(fs::is_symlink(f.Readme()));
      // The link is still there and still dangling: its target was not created.
      EXPECT_FALSE(fs::exists(f.Readme()));
      break;
    case Block::ReadOnlyFolder:
      break;
  }
}

// Each block is tried with an export; the folder block is also tried with no arguments, help and a
// failing export, so the single warning is checked across operations.
INSTANTIATE_TEST_SUITE_P(e2e, ReadmeUnwritableTest,
                         ::testing::ValuesIn(std::vector<UnwritableCase>{
                             {"FolderOnExport", Block::FolderOfThatName, ExportOperation},
                             {"FolderWithoutArguments", Block::FolderOfThatName, NoArguments},
                             {"FolderOnHelp", Block::FolderOfThatName, HelpOperation},
                             {"FolderOnFailingExport", Block::FolderOfThatName, FailingExport},
                             {"LinkIntoMissingFolderOnExport", Block::LinkIntoMissingFolder, ExportOperation},
                             {"LinkThroughFileOnExport", Block::LinkThroughFile, ExportOperation},
                             {"ReadOnlyFolderOnExport", Block::ReadOnlyFolder, ExportOperation},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
