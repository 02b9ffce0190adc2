// The command line as the user meets it: banner, usage, argument errors, exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

using namespace std::literals;

// A valid one-entry archive lies in the working folder of every case, so that a case
// that wrongly starts an export shows up as an "out" folder.
ByteVector SmallArchive() { return forge::BuildArc({forge::Entry("x", B("TEX\0body"sv))}); }

std::string MissingArgument() { return Lines({"Error: Missing command-line argument!"}) + Usage(); }
std::string WrongOption(std::string_view option) {
  return Lines({"Error: Wrong command-line argument (" + std::string(option) + ")"}) + Usage();
}

struct DispatchCase {
  std::string name;
  std::vector<std::string> args;
  std::string after_banner;  // whole stdout after the banner; {DIR} is the working folder
  FileTree created;             // what the run adds to the working folder
  bool launcher = false;     // no arguments: the launcher's fallback instead of after_banner
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

std::vector<DispatchCase> DispatchCases() {
  const FileTree exported = {{"out/", ""}, {"out/x.tex", "TEX\0body"s}};
  const std::string export_lines =
      Lines({"Exporting files from in.arc to out...", "", "File Count: 1", "", "Exporting out/x.tex", "Done.", ""});
  return {
      // No window can open here: the start without arguments falls back to the usage.
      {"NoArguments", {}, "", {}, true},
      {"OptionAlone", {"-h"}, MissingArgument(), {}},
      {"ExportAlone", {"-e"}, MissingArgument(), {}},
      {"TwoArguments", {"-e", "in.arc"}, MissingArgument(), {}},
      {"HelpWithOnePath", {"-h", "in.arc"}, MissingArgument(), {}},
      {"EmptyOption", {"", "in.arc", "out"}, MissingArgument(), {}},
      {"EmptyArchive", {"-e", "", "out"}, MissingArgument(), {}},
      {"EmptyFolder", {"-e", "in.arc", ""}, MissingArgument(), {}},
      // An empty argument is missing even when a fourth one follows.
      {"EmptyFolderThenMore", {"-e", "in.arc", "", "out"}, MissingArgument(), {}},
      {"WrongOptionAndEmptyPath", {"-x", "", "out"}, MissingArgument(), {}},
      {"HelpWithTwoPaths", {"-h", "in.arc", "out"}, Usage(), {}},
      {"HelpPathsNotLookedAt", {"-h", "missing.arc", "nowhere/out"}, Usage(), {}},
      {"CapitalE", {"-E", "in.arc", "out"}, WrongOption("-E"), {}},
      {"CapitalH", {"-H", "in.arc", "out"}, WrongOption("-H"), {}},
      {"OptionWithBlank", {"-e ", "in.arc", "out"}, WrongOption("-e "), {}},
      {"OptionWithoutDash", {"e", "in.arc", "out"}, WrongOption("e"), {}},
      {"LongOption", {"--export", "in.arc", "out"}, WrongOption("--export"), {}},
      {"PathAsOption", {"in.arc", "-e", "out"}, WrongOption("in.arc"), {}},
      {"FourthArgumentIgnored", {"-h", "in.arc", "out", "-e"}, Usage(), {}},
      {"ExportWithExtraArguments", {"-e", "in.arc", "out", "extra", "-h"}, export_lines, exported},
      {"MissingArchive",
       {"-e", "missing.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/missing.arc\". No such file or directory"}),
       {}},
      {"MissingArchiveInFolder",
       {"-e", "sub/missing.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/sub/missing.arc\". No such file or directory"}),
       {}},
      {"ArchiveInMissingFolder",
       {"-e", "nodir/in.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/nodir/in.arc\". No such file or directory"}),
       {}},
      {"ArchiveIsFolder", {"-e", "sub", "out"}, Lines({"ERROR: Cannot open file \"{DIR}/sub\". Is a directory"}), {}},
      {"ArchiveBelowFile",
       {"-e", "in.arc/x.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/in.arc/x.arc\". Not a directory"}),
       {}},
  };
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, PrintsBannerThenDispatcherOutput) {
  const DispatchCase& c = GetParam();
  TempDir dir;
  const FileTree before = {{"in.arc", S(SmallArchive())}, {"sub/", ""}};
  MakeTree(dir.Path(), before);

  const RunResult run = RunTool(c.args, dir.Path());

  if (c.launcher) {
    EXPECT_TRUE(IsLauncherFallback(run.out));
  } else {
    EXPECT_TRUE(SameText(run.out, Banner() + WithDir(c.after_banner, dir.Path())));
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), Merged(before, c.created)));
}

INSTANTIATE_TEST_SUITE_P(e2e, DispatchTest, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
