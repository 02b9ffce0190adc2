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
  FileTree created;          // what the run adds to the working folder
  int exit_code = 0;         // 0 done as asked, 1 failed, 2 a wrong command line
  bool launcher = false;     // no arguments: the launcher's fallback instead of after_banner
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

std::string VersionLine() {
  return Lines({"Zantobel ARC Tool " ZARC_VERSION});
}

std::vector<DispatchCase> DispatchCases() {
  const FileTree exported = {{"out/", ""}, {"out/x.tex", "TEX\0body"s}};
  const std::string export_lines =
      Lines({"Exporting files from in.arc to out...", "", "File Count: 1", "", "Exporting out/x.tex", "Done.", ""});
  return {
      // No window can open here: the start without arguments falls back to the usage.
      {"NoArguments", {}, "", {}, 0, true},
      {"OptionAlone", {"-h"}, MissingArgument(), {}, 2},
      {"ExportAlone", {"-e"}, MissingArgument(), {}, 2},
      {"TwoArguments", {"-e", "in.arc"}, MissingArgument(), {}, 2},
      {"HelpWithOnePath", {"-h", "in.arc"}, MissingArgument(), {}, 2},
      {"EmptyOption", {"", "in.arc", "out"}, MissingArgument(), {}, 2},
      {"EmptyArchive", {"-e", "", "out"}, MissingArgument(), {}, 2},
      {"EmptyFolder", {"-e", "in.arc", ""}, MissingArgument(), {}, 2},
      // An empty argument is missing even when a fourth one follows.
      {"EmptyFolderThenMore", {"-e", "in.arc", "", "out"}, MissingArgument(), {}, 2},
      {"WrongOptionAndEmptyPath", {"-x", "", "out"}, MissingArgument(), {}, 2},
      {"HelpWithTwoPaths", {"-h", "in.arc", "out"}, Usage(), {}, 0},
      {"HelpPathsNotLookedAt", {"-h", "missing.arc", "nowhere/out"}, Usage(), {}, 0},
      {"CapitalE", {"-E", "in.arc", "out"}, WrongOption("-E"), {}, 2},
      {"CapitalH", {"-H", "in.arc", "out"}, WrongOption("-H"), {}, 2},
      {"OptionWithBlank", {"-e ", "in.arc", "out"}, WrongOption("-e "), {}, 2},
      {"OptionWithoutDash", {"e", "in.arc", "out"}, WrongOption("e"), {}, 2},
      {"LongOption", {"--export", "in.arc", "out"}, WrongOption("--export"), {}, 2},
      {"PathAsOption", {"in.arc", "-e", "out"}, WrongOption("in.arc"), {}, 2},
      {"FourthArgumentIgnored", {"-h", "in.arc", "out", "-e"}, Usage(), {}, 0},
      {"ExportWithExtraArguments", {"-e", "in.arc", "out", "extra", "-h"}, export_lines, exported, 0},
      // The ways of asking for help or the version that every program knows.
      {"LongHelp", {"--help"}, Usage(), {}, 0},
      {"LongHelpWithAPath", {"--help", "in.arc"}, Usage(), {}, 0},
      {"Version", {"--version"}, VersionLine(), {}, 0},
      // Three arguments are the command line of the table, whatever the first one is.
      {"LongHelpWithTwoPaths", {"--help", "in.arc", "out"}, WrongOption("--help"), {}, 2},
      {"VersionWithTwoPaths", {"--version", "in.arc", "out"}, WrongOption("--version"), {}, 2},
      // "/?" is a path like any other here; only Windows takes it for help.
      {"SlashQuestionMark", {"/?"}, MissingArgument(), {}, 2},
      {"LongHelpInCapitals", {"--HELP"}, MissingArgument(), {}, 2},
      {"MissingArchive",
       {"-e", "missing.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/missing.arc\". No such file or directory"}),
       {},
       1},
      {"MissingArchiveInFolder",
       {"-e", "sub/missing.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/sub/missing.arc\". No such file or directory"}),
       {},
       1},
      {"ArchiveInMissingFolder",
       {"-e", "nodir/in.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/nodir/in.arc\". No such file or directory"}),
       {},
       1},
      {"ArchiveIsFolder", {"-e", "sub", "out"}, Lines({"ERROR: Cannot open file \"{DIR}/sub\". Is a directory"}), {}, 1},
      {"ArchiveBelowFile",
       {"-e", "in.arc/x.arc", "out"},
       Lines({"ERROR: Cannot open file \"{DIR}/in.arc/x.arc\". Not a directory"}),
       {},
       1},
      {"NoArchiveAtAll",
       {"-i", "sub/../not.arc", "sub"},
       Lines({"Importing files from sub to not.arc...", "", "This is not a valid ARC file. Aborting..."}) + Usage(),
       {},
       1},
  };
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, PrintsBannerThenDispatcherOutput) {
  const DispatchCase& c = GetParam();
  TempDir dir;
  const FileTree before = {{"in.arc", S(SmallArchive())}, {"sub/", ""}, {"not.arc", "ARC\0\x06\0\0\0"s}};
  MakeTree(dir.Path(), before);

  const RunResult run = RunTool(c.args, dir.Path());

  if (c.launcher) {
    EXPECT_TRUE(IsLauncherFallback(run.out));
  } else {
    EXPECT_TRUE(SameText(run.out, Banner() + WithDir(c.after_banner, dir.Path())));
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), Merged(before, c.created)));
}

INSTANTIATE_TEST_SUITE_P(e2e, DispatchTest, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
