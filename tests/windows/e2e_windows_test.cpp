// The Windows build run under wine: the end-to-end cases where Windows differs from Linux
// (backslash and colon split paths, a slash does not; CR LF lines; redirected output in the
// ANSI code page; the system's own error texts; directory refusals), and the shared cases
// once more on the Windows side.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using forge::ArcEntrySpec;
using namespace std::literals;

// wine's own texts for the system errors the cases meet (English, as LC_ALL=C.UTF-8 gives).
const std::string kFileNotFound = "File not found.";
const std::string kPathNotFound = "Path not found.";
const std::string kAccessDenied = "Access denied.";
const std::string kInvalidDirectory = "Directory name invalid.";

// How the program sees a folder of this machine: wine maps the root to drive Z:.
std::string WinePath(const std::string& path) {
  std::string result = "Z:" + path;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string Crlf(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string CrlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string WBanner() { return Crlf(Banner()); }
std::string WUsage() { return Crlf(Usage()); }

// A scratch folder with its own copy of the program in bin/ (so each run writes its own
// Readme.txt) and the folder the program runs in, work/.
class WineFolder {
 public:
  WineFolder() {
    fs::create_directories(Bin());
    fs::create_directories(Work());
    fs::copy_file(ZARC_WINDOWS_EXE, Exe());
  }
  std::string Bin() const { return dir_ / "bin"; }
  std::string Exe() const { return dir_ / "bin/Zantobel_ARC_Tool.exe"; }
  std::string Work() const { return dir_ / "work"; }
  // The work folder as the program names it in its messages.
  std::string WorkW() const { return WinePath(Work()); }

  // The program with args in work/ (or cwd), stdout and stderr redirected to pipes.
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                 const std::string& cwd = "") const {
    std::vector<std::string> command = {Exe()};
    command.insert(command.end(), args.begin(), args.end());
    const bool has_locale = std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("LC_ALL="); });
    if (!has_locale) env.push_back("LC_ALL=C.UTF-8");
    env.push_back("WINEDEBUG=-all");
    return RunTool(command, cwd.empty() ? Work() : cwd, ZARC_WINE, env);
  }

  // The work folder without the archive given.
  FileTree WorkTree(const std::string& archive = "in.arc") const {
    FileTree tree = ListTree(Work());
    tree.erase(archive);
    return tree;
  }

 private:
  TempDir dir_;
};

ArcEntrySpec Gmd(std::string name, std::vector<std::string> messages) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = std::move(messages);
  return forge::Entry(std::move(name), forge::BuildGmd(gmd_shape));
}

std::string Tex() { return "TEX\0body"s; }

std::string GmdBytes(std::vector<std::string> messages) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = std::move(messages);
  return S(forge::BuildGmd(gmd_shape));
}

// The content of entry i of an archive, inflated.
std::string EntryContent(const ByteVector& arc, int i) {
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(arc.at(at) | (arc.at(at + 1) << 8) | (arc.at(at + 2) << 16) |
                                      (static_cast<std::uint32_t>(arc.at(at + 3)) << 24));
  };
  const std::size_t entry = 8 + 80 * static_cast<std::size_t>(i);
  const std::uint32_t zsize = le32(entry + 68);
  const std::uint32_t offset = le32(entry + 76);
  std::string out(1 << 20, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, arc.data() + offset, zsize) != Z_OK) return "<no zlib data>";
  out.resize(length);
  return out;
}

// ---------------------------------------------------------------------------------------
// Export: where each entry lands, what is printed, what is refused.

struct ExportCase {
  std::string name;
  std::vector<ArcEntrySpec> entries;
  std::string folder;
  FileTree before;                    // in work/ beside in.arc before the run
  std::vector<std::string> lines;  // stdout after the banner; {DIR} is work/ as the program names it
  FileTree after;                     // work/ afterwards, in.arc aside
  std::vector<std::string> env = {};
};

// The lines of a run after the banner: its announcement, the count, the progress, then the
// error or "Done.".
std::vector<std::string> RunLines(std::string announcement, int count, const std::vector<std::string>& progress,
                                  const std::optional<std::string>& error) {
  std::vector<std::string> lines = {std::move(announcement), "", "File Count: " + std::to_string(count), ""};
  lines.insert(lines.end(), progress.begin(), progress.end());
  if (error) {
    lines.push_back("ERROR: " + *error);
  } else {
    lines.insert(lines.end(), {"Done.", ""});
  }
  return lines;
}

std::vector<std::string> ExportLines(std::string_view folder_name, int count, std::vector<std::string> progress,
                                     std::optional<std::string> error = std::nullopt) {
  return RunLines("Exporting files from in.arc to " + std::string(folder_name) + "...", count, progress, error);
}

std::vector<ArcEntrySpec> ManyEntries() {
  std::vector<ArcEntrySpec> entries;
  for (int i = 0; i < 24; ++i) {
    // Appended piece by piece: g++ 12 warns falsely about "literal" + std::string here.
    const std::string number = std::to_string(i);
    std::string name = "d";
    name.append(std::to_string(i % 5)).append("\\e").append(number);
    entries.push_back(i % 3 == 0 ? Gmd(name, {"m" + number}) : Raw(name, "TEX\0"s.append(number)));
  }
  return entries;
}

std::vector<std::string> ManyLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 24; ++i) {
    lines.push_back("Exporting out\\d" + std::to_string(i % 5) + "\\e" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".tex"));
  }
  return lines;
}

FileTree ManyTree() {
  FileTree tree = {{"out/", ""}};
  for (int i = 0; i < 24; ++i) {
    const std::string base = "out/d" + std::to_string(i % 5) + "/e" + std::to_string(i);
    tree["out/d" + std::to_string(i % 5) + "/"] = "";
    if (i % 3 == 0) {
      tree[base + ".txt"] = MessageText({"m" + std::to_string(i)});
    } else {
      tree[base + ".tex"] = "TEX\0"s + std::to_string(i);
    }
  }
  return tree;
}

std::string Leaves(std::string_view name) { return "Entry name leaves the output folder: " + std::string(name); }

std::vector<ExportCase> ExportCases() {
  const FileTree x_in_out = {{"out/", ""}, {"out/x.tex", Tex()}};
  const FileTree abc = {{"out/", ""}, {"out/a/", ""}, {"out/a/b/", ""}, {"out/a/b/c.tex", Tex()}};
  return {
      {"BackslashLevels", {Raw("a\\b\\c", Tex())}, "out", {}, ExportLines("out", 1, {"Exporting out\\a\\b\\c.tex"}), abc},
      {"SlashBeforeLastBackslash", {Raw("a/b\\c", Tex())}, "out", {},
       ExportLines("out", 1, {"Exporting out\\a\\b\\c.tex"}), abc},
      // A slash does not split: no folders are made for a or a/b, and the system finds none.
      {"SlashesOnlyMakeNoFolders", {Raw("a/b/c", Tex())}, "out", {},
       ExportLines("out", 1, {"Exporting out\\a/b/c.tex"},
                   "Cannot create file \"{DIR}\\out\\a\\b\\c.tex\". " + kPathNotFound),
       {{"out/", ""}}},
      {"SlashesOnlyIntoFoldersThatExist", {Raw("a/b/c", Tex())}, "out", {{"out/a/b/", ""}},
       ExportLines("out", 1, {"Exporting out\\a/b/c.tex"}), abc},
      {"NameWithoutDelimiter", {Raw("x", Tex())}, "out", {}, ExportLines("out", 1, {"Exporting out\\x.tex"}), x_in_out},
      {"FolderWithSlashes", {Raw("x", Tex())}, "o/p", {}, ExportLines("o/p", 1, {"Exporting o\\p\\x.tex"}),
       {{"o/", ""}, {"o/p/", ""}, {"o/p/x.tex", Tex()}}},
      {"FolderEndingInBackslash", {Raw("x", Tex())}, "out\\", {}, ExportLines("", 1, {"Exporting out\\x.tex"}), x_in_out},
      {"FolderAbsolute", {Raw("x", Tex())}, "{DIR}\\abs", {},
       ExportLines("abs", 1, {"Exporting {DIR}\\abs\\x.tex"}), {{"abs/", ""}, {"abs/x.tex", Tex()}}},
      {"FolderDriveRelative", {Raw("x", Tex())}, "Z:out", {}, ExportLines("out", 1, {"Exporting Z:out\\x.tex"}),
       x_in_out},
      {"GmdAsMessageText", {Gmd("ui\\menu", {"Start", "Two\r\nlines", ""})}, "out", {},
       ExportLines("out", 1, {"Exporting out\\ui\\menu.txt"}),
       {{"out/", ""}, {"out/ui/", ""}, {"out/ui/menu.txt", MessageText({"Start", "Two</n>lines", ""})}}},
      {"ManyEntriesOnWorkers", ManyEntries(), "out", {}, ExportLines("out", 24, ManyLines()), ManyTree(),
       {"ZARC_THREADS=4"}},
      {"ManyEntriesOnOneThread", ManyEntries(), "out", {}, ExportLines("out", 24, ManyLines()), ManyTree(),
       {"ZARC_THREADS=1"}},
      // Redirected output is in the ANSI code page (1252 here); the files keep their names.
      {"AnsiCodePageOfOutput", {Raw("\xC3\xA9t\xC3\xA9\\\xC3\xBC", Tex())}, "out", {},
       ExportLines("out", 1, {"Exporting out\\\xE9t\xE9\\\xFC.tex"}),
       {{"out/", ""}, {"out/\xC3\xA9t\xC3\xA9/", ""}, {"out/\xC3\xA9t\xC3\xA9/\xC3\xBC.tex", Tex()}}},
      {"CharacterTheCodePageLacks", {Raw("\xE6\x97\xA5", Tex())}, "out", {}, ExportLines("out", 1, {"Exporting out\\?.tex"}),
       {{"out/", ""}, {"out/\xE6\x97\xA5.tex", Tex()}}},
      // Another system, another code page (1251). The name is refused, so that no file name
      // depends on the locales this machine has installed.
      {"AnsiCodePageOfTheSystem", {Raw("\xD1\x82\xD0\xB5\xD1\x81\xD1\x82:x", Tex())}, "out", {},
       ExportLines("out", 1, {}, Leaves("\xF2\xE5\xF1\xF2:x")), {}, {"LC_ALL=ru_RU.UTF-8"}},
      // Names that would leave the folder are refused before anything is made for them.
      {"NameWithDrive", {Raw("C:x", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("C:x")), {}},
      {"NameWithColon", {Raw("a:b", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("a:b")), {}},
      {"NameWithStreamColon", {Raw("a\\b:c", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("a\\b:c")), {}},
      {"NameAtRootBackslash", {Raw("\\abs", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("\\abs")), {}},
      {"NameAtRootSlash", {Raw("/abs", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("/abs")), {}},
      {"NameWithParent", {Raw("a\\..\\..\\x", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("a\\..\\..\\x")), {}},
      {"NameWithParentAfterSlash", {Raw("a/../../x", Tex())}, "out", {}, ExportLines("out", 1, {}, Leaves("a/../../x")),
       {}},
      {"SecondNameRefused", {Raw("x", Tex()), Raw("D:\\y", Tex())}, "out", {},
       ExportLines("out", 2, {"Exporting out\\x.tex"}, Leaves("D:\\y")), x_in_out},
      // The directory facility's refusals.
      {"FolderColonSplitsAndIsRefused", {Raw("x", Tex())}, "out:x", {},
       ExportLines("x", 1, {}, "The path format is not supported"), {}},
      {"FolderWithInvalidCharacter", {Raw("x", Tex())}, "o|t", {}, ExportLines("o|t", 1, {}, "Invalid characters in path"),
       {}},
      {"EntryFolderWithInvalidCharacter", {Raw("x", Tex()), Raw("a<b\\c", Tex())}, "out", {},
       ExportLines("out", 2, {"Exporting out\\x.tex"}, "Invalid characters in path"), x_in_out},
      {"FolderOnMissingDrive", {Raw("x", Tex())}, "Q:\\out", {}, ExportLines("out", 1, {}, "The drive cannot be found"),
       {}},
      // File errors carry the full path and the system's reason.
      {"TargetIsFolder", {Raw("x", Tex())}, "out", {{"out/x.tex/", ""}},
       ExportLines("out", 1, {"Exporting out\\x.tex"}, "Cannot create file \"{DIR}\\out\\x.tex\". " + kAccessDenied),
       {{"out/", ""}, {"out/x.tex/", ""}}},
      // A device name stands in every folder; its "file" would swallow the entry.
      {"NameIsDevice", {Raw("nul", Tex())}, "out", {},
       ExportLines("out", 1, {"Exporting out\\nul.tex"}, "Cannot create file \"\\\\.\\nul\". Not a regular file"),
       {{"out/", ""}}},
      {"EmptyArchive", {}, "out", {}, ExportLines("out", 0, {}), {}},
  };
}

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class WindowsExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(WindowsExport, PrintsAndWritesWithWindowsPathRules) {
  const ExportCase& c = GetParam();
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc(c.entries));
  MakeTree(f.Work(), c.before);

  const RunResult run = f.Run({"-e", "in.arc", WithDir(c.folder, f.WorkW())}, c.env);

  EXPECT_EQ(run.exit_code, ExitCodeFor(CrlfLines(c.lines)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, WBanner() + WithDir(CrlfLines(c.lines), f.WorkW()));
  EXPECT_EQ(f.WorkTree(), c.after);
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsExport, ::testing::ValuesIn(ExportCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Names for every entry: the same names as on Linux, files that meet judged alike (letter case,
// the dots and spaces that end a level), and a round trip that gives the archive back.

struct NamesCase {
  std::string name;
  std::vector<ArcEntrySpec> entries;
  std::vector<std::string> exported;  // the "Exporting" lines
  FileTree after;                     // work/ afterwards, in.arc aside
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

std::vector<NamesCase> NamesCases() {
  const forge::ArcLayout v7;
  return {
      {"FirstByteOfNoCharacter",
       {Raw("q\\quest", "\xA0\0\0\0v005"s)},
       {"Exporting out\\q\\quest._"},
       {{"out/", ""}, {"out/q/", ""}, {"out/q/quest._", "\xA0\0\0\0v005"s}}},
      // Windows drops the dot that ends a name: the file "e." is "e", found again as "e.".
      {"EmptyEntry", {Raw("e", "")}, {"Exporting out\\e."}, {{"out/", ""}, {"out/e", ""}}},
      {"ShortEntries",
       {Raw("a", "T"), Raw("b", "TE"), Raw("c", "TEX")},
       {"Exporting out\\a.t", "Exporting out\\b.te", "Exporting out\\c.tex"},
       {{"out/", ""}, {"out/a.t", "T"}, {"out/b.te", "TE"}, {"out/c.tex", "TEX"}}},
      {"OneNameTwoTypes",
       {Raw("p\\p", "\x01\0\0\0\x03 one"s, 0x25A425FF), Raw("p\\p", "\x01\0\0\0\x09 two"s, 0x5C82A29C)},
       {"Exporting out\\p\\p.25A425FF._", "Exporting out\\p\\p.5C82A29C._"},
       {{"out/", ""}, {"out/p/", ""}, {"out/p/p.25A425FF._", "\x01\0\0\0\x03 one"s},
        {"out/p/p.5C82A29C._", "\x01\0\0\0\x09 two"s}}},
      {"OneNameTwiceOneType",
       {Raw("x", "TEX\0one"s, 7), Raw("x", "TEX\0two"s, 7)},
       {"Exporting out\\x.00000007~0.tex", "Exporting out\\x.00000007~1.tex"},
       {{"out/", ""}, {"out/x.00000007~0.tex", "TEX\0one"s}, {"out/x.00000007~1.tex", "TEX\0two"s}}},
      // One folder on Windows, as the first entry spelled it.
      {"NamesDifferingOnlyInCase",
       {Raw("ui\\Icon", "TEX\0one"s, 1), Raw("UI\\icon", "TEX\0two"s, 2)},
       {"Exporting out\\ui\\Icon.00000001.tex", "Exporting out\\UI\\icon.00000002.tex"},
       {{"out/", ""}, {"out/ui/", ""}, {"out/ui/Icon.00000001.tex", "TEX\0one"s},
        {"out/ui/icon.00000002.tex", "TEX\0two"s}}},
      {"FoldersDifferingInATrailingDot",
       {Raw("ui.\\m", "TEX\0one"s, 1), Raw("ui\\m", "TEX\0two"s, 2)},
       {"Exporting out\\ui.\\m.00000001.tex", "Exporting out\\ui\\m.00000002.tex"},
       {{"out/", ""}, {"out/ui/", ""}, {"out/ui/m.00000001.tex", "TEX\0one"s}, {"out/ui/m.00000002.tex", "TEX\0two"s}}},
      {"StoredLikeAZlibHeader",
       {forge::StoredEntryFor(v7, "s", B("x^hello"), 0x40000000)},
       {"Exporting out\\s.x^h"},
       {{"out/", ""}, {"out/s.x^h", "x^hello"}}},
  };
}

class WindowsNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(WindowsNames, EveryEntryExportsAndComesBack) {
  const NamesCase& c = GetParam();
  WineFolder f;
  const ByteVector source = forge::BuildArc(c.entries);
  forge::WriteFile(f.Work() + "/in.arc", source);

  const RunResult run = f.Run({"-e", "in.arc", "out"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, WBanner() + CrlfLines(ExportLines("out", static_cast<int>(c.entries.size()), c.exported)));
  EXPECT_EQ(f.WorkTree(), c.after);

  // Import finds every file under the name export gave it.
  const RunResult updated = f.Run({"-u", "in.arc", "out"});
  EXPECT_EQ(updated.exit_code, 0) << updated.out;
  EXPECT_EQ(forge::ReadFile(f.Work() + "/in.arc.NEW"), source);
  std::vector<std::string> imported;
  for (const std::string& line : c.exported) imported.push_back("Importing " + line.substr("Exporting "s.size()));
  EXPECT_EQ(updated.out, WBanner() + CrlfLines(RunLines("Importing files from out to in.arc...",
                                                        static_cast<int>(c.entries.size()), imported, std::nullopt)));
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsNames, ::testing::ValuesIn(NamesCases()),
                         [](const auto& info) { return info.param.name; });

// Archives that stop the run: the same messages as on every system, in Windows lines.
struct HostileCase {
  std::string name;
  ByteVector arc;
  std::string after_announcement;  // CR LF lines
  FileTree after;                     // work/ afterwards, in.arc aside
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> HostileCases() {
  forge::ArcLayout negative;
  negative.file_count = 0xFFFF;
  ArcEntrySpec not_zlib;
  not_zlib.name = "bad\\b";
  not_zlib.stored = B("plain text, not a zlib stream");
  ByteVector cut = forge::BuildArc({Raw("a", Tex()), Raw("b", Tex())});
  cut.resize(8 + 80 + 40);
  return {
      {"EmptyFile", {}, CrlfLines({"ERROR: Stream read error"}), {}},
      {"NotAnArc", B("ARCX\x07\0\0\0"sv), CrlfLines({"This is not a valid ARC file. Aborting..."}) + WUsage(), {}},
      {"NegativeFileCount", forge::BuildArc({}, negative), CrlfLines({"File Count: -1", "", "ERROR: Range check error"}),
       {}},
      {"TableCutShort", cut, CrlfLines({"File Count: 2", "", "ERROR: Stream read error"}), {}},
      // The entry's folders are made before its missing content stops the run.
      {"DataNotZlib", forge::BuildArc({not_zlib}), CrlfLines({"File Count: 1", "", "ERROR: Stream read error"}),
       {{"out/", ""}, {"out/bad/", ""}}},
      {"MessageNotUtf8", forge::BuildArc({Gmd("m", {"\xFF"})}),
       CrlfLines({"File Count: 1", "", "Exporting out\\m.txt",
                  "ERROR: No mapping for the Unicode character exists in the target multi-byte code page"}),
       {{"out/", ""}}},
  };
}

class WindowsHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(WindowsHostile, StopsWithTheMessage) {
  const HostileCase& c = GetParam();
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", c.arc);

  const RunResult run = f.Run({"-e", "in.arc", "out"}, {"ZARC_THREADS=4"});

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, WBanner() + CrlfLines({"Exporting files from in.arc to out...", ""}) + c.after_announcement);
  EXPECT_EQ(f.WorkTree(), c.after);
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsHostile, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

// The longest folder the directory facility takes, and one character more. The full form
// counts without the final delimiter.
TEST(WindowsExportLimits, FolderOf247CharactersIsMadeOf248Refused) {
  for (const std::size_t length : {std::size_t{247}, std::size_t{248}}) {
    WineFolder f;
    forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc({Raw("x", Tex())}));
    const std::size_t prefix = f.WorkW().size() + 1;
    ASSERT_LT(prefix + 10, length);
    const std::string folder(length - prefix, 'f');

    const RunResult run = f.Run({"-e", "in.arc", folder});

    if (length == 247) {
      EXPECT_EQ(run.out, WBanner() + CrlfLines(ExportLines(folder, 1, {"Exporting " + folder + "\\x.tex"})));
      EXPECT_EQ(f.WorkTree(), (FileTree{{folder + "/", ""}, {folder + "/x.tex", Tex()}}));
    } else {
      EXPECT_EQ(run.out, WBanner() + CrlfLines(ExportLines(folder, 1, {}, "The specified path is too long")));
      EXPECT_EQ(f.WorkTree(), FileTree{});
    }
  }
}

// ---------------------------------------------------------------------------------------
// Dispatch and the system's messages.

struct DispatchCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;  // after the banner; {DIR} is work/ as the program names it
  int exit_code = 0;  // 0 done as asked, 1 failed, 2 a wrong command line
};

std::vector<DispatchCase> DispatchCases() {
  const std::string missing = CrlfLines({"Error: Missing command-line argument!"}) + WUsage();
  const std::string export_lines =
      CrlfLines(ExportLines("out", 1, {"Exporting out\\x.tex"}));
  return {
      // The tests give wine no display: no window can be made, and the program says so.
      {"NoArgumentsNoDisplay", {},
       CrlfLines({"The launcher window is unavailable: no display could be opened. Use the command line:"}) + WUsage()},
      {"OptionAlone", {"-h"}, missing, 2},
      {"TwoArguments", {"-e", "in.arc"}, missing, 2},
      {"EmptyArchiveArgument", {"-e", "", "out"}, missing, 2},
      {"HelpWithTwoPaths", {"-h", "in.arc", "out"}, WUsage()},
      {"FourthArgumentIgnored", {"-h", "in.arc", "out", "-e"}, WUsage()},
      {"CapitalE", {"-E", "in.arc", "out"}, CrlfLines({"Error: Wrong command-line argument (-E)"}) + WUsage(), 2},
      {"ExportWithExtraArguments", {"-e", "in.arc", "out", "extra"}, export_lines},
      // Help as every program gives it, and as Windows' own programs do.
      {"LongHelp", {"--help"}, WUsage()},
      {"SlashQuestionMark", {"/?"}, WUsage()},
      {"Version", {"--version"}, CrlfLines({"Zantobel ARC Tool " ZARC_VERSION})},
      {"SlashQuestionMarkWithTwoPaths", {"/?", "in.arc", "out"},
       CrlfLines({"Error: Wrong command-line argument (/?)"}) + WUsage(), 2},
      {"MissingArchive", {"-e", "missing.arc", "out"},
       CrlfLines({"ERROR: Cannot open file \"{DIR}\\missing.arc\". " + kFileNotFound}), 1},
      {"MissingArchiveSlashPath", {"-e", "sub/missing.arc", "out"},
       CrlfLines({"ERROR: Cannot open file \"{DIR}\\sub\\missing.arc\". " + kFileNotFound}), 1},
      {"ArchiveInMissingFolder", {"-e", "nodir\\in.arc", "out"},
       CrlfLines({"ERROR: Cannot open file \"{DIR}\\nodir\\in.arc\". " + kPathNotFound}), 1},
      {"ArchiveIsFolder", {"-e", "sub", "out"}, CrlfLines({"ERROR: Cannot open file \"{DIR}\\sub\". " + kAccessDenied}), 1},
      {"ImportMissingArchive", {"-i", "..\\work\\missing.arc", "out"},
       CrlfLines({"ERROR: Cannot open file \"{DIR}\\missing.arc\". " + kFileNotFound}), 1},
      {"NoArchiveAtAll", {"-e", "sub\\..\\not.arc", "out"},
       CrlfLines({"Exporting files from not.arc to out...", "", "This is not a valid ARC file. Aborting..."}) + WUsage(), 1},
  };
}

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class WindowsDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(WindowsDispatch, PrintsBannerThenDispatcherOutput) {
  const DispatchCase& c = GetParam();
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc({Raw("x", Tex())}));
  MakeTree(f.Work(), {{"sub/", ""}, {"not.arc", "ARC\0\x06\0\0\0"s}});

  const RunResult run = f.Run(c.args);

  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, WBanner() + WithDir(c.out, f.WorkW()));
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsDispatch, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return info.param.name; });

// Arguments reach the program as the system's UTF-16 command line, not through a code page.
TEST(WindowsArguments, NamesOutsideTheCodePageOpenAndCreate) {
  WineFolder f;
  const std::string archive = "\xE6\x97\xA5\xE6\x9C\xAC.arc";  // two CJK characters
  const std::string folder = "\xE5\x87\xBA\xE5\x8A\x9B";
  forge::WriteFile(f.Work() + "/" + archive, forge::BuildArc({Raw("x", Tex())}));

  const RunResult run = f.Run({"-e", archive, folder});

  EXPECT_EQ(run.out, WBanner() + CrlfLines({"Exporting files from ??.arc to ??...", "", "File Count: 1", "",
                                            "Exporting ??\\x.tex", "Done.", ""}));
  EXPECT_EQ(f.WorkTree(archive), (FileTree{{folder + "/", ""}, {folder + "/x.tex", Tex()}}));
}

// On a terminal wine gives the program a console: its lines then go out as UTF-16, so that
// characters beyond the ANSI code page survive (script(1) provides the terminal).
TEST(WindowsConsole, ConsoleShowsCharactersBeyondTheCodePage) {
  WineFolder f;
  const std::string name = "\xC3\xA9t\xC3\xA9\\\xE6\x97\xA5";  // été\日
  forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc({Raw(name, Tex())}));
  const std::string command = std::string(ZARC_WINE) + " " + f.Exe() + " -e in.arc out";

  const RunResult run = RunTool({"-qec", command, "/dev/null"}, f.Work(), ZARC_SCRIPT,
                                 {"LC_ALL=C.UTF-8", "WINEDEBUG=-all"});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Exporting out\\\xC3\xA9t\xC3\xA9\\\xE6\x97\xA5.tex"), std::string::npos) << run.out;
  EXPECT_EQ(f.WorkTree(), (FileTree{{"out/", ""}, {"out/\xC3\xA9t\xC3\xA9/", ""}, {"out/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.tex", Tex()}}));
}

// ---------------------------------------------------------------------------------------
// Readme.txt beside the program, in the ANSI code page with CR LF.

struct ReadmeCase {
  std::string name;
  std::optional<std::string> before;  // nullopt: none; "/" : a folder of that name
  std::string err;                    // {DIR} is bin/ as the program names it
};

TEST(WindowsReadme, WrittenOnceBesideTheProgram) {
  const ReadmeCase cases[] = {
      {"missing", std::nullopt, ""},
      {"edited", "my own notes\n", ""},
      {"empty", "", ""},
      {"folder", "/", "Warning: Cannot create file \"{DIR}\\Readme.txt\". " + kAccessDenied + "\r\n"},
  };
  for (const ReadmeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WineFolder f;
    if (c.before) MakeTree(f.Bin(), {{c.before == "/" ? "Readme.txt/" : "Readme.txt", c.before == "/" ? "" : *c.before}});

    // From another folder: the Readme goes beside the program, never into the working folder.
    const RunResult run = f.Run({"-h", "in.arc", "out"});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, WBanner() + WUsage());
    EXPECT_EQ(run.err, WithDir(c.err, WinePath(f.Bin())));
    EXPECT_EQ(f.WorkTree(), FileTree{});
    const FileTree bin = ListTree(f.Bin());
    if (c.before == "/") {
      EXPECT_EQ(bin.count("Readme.txt/"), 1u);
    } else {
      EXPECT_EQ(bin.at("Readme.txt"), c.before.value_or(Golden("readme.txt")));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Import: the entry path is the folder, a backslash unless it ends in one, and the name as it is.

struct ImportCase {
  std::string name;
  std::vector<ArcEntrySpec> entries;
  std::string folder;
  FileTree replacements;              // in work/ before the run
  std::vector<std::string> lines;  // stdout after the banner
  std::vector<std::string> new_contents;  // each entry's content in the .NEW; empty: no .NEW
};

std::vector<std::string> ImportLines(std::string_view folder_name, int count, std::vector<std::string> progress,
                                     std::optional<std::string> error = std::nullopt) {
  return RunLines("Importing files from " + std::string(folder_name) + " to in.arc...", count, progress, error);
}

std::vector<ImportCase> ImportCases() {
  return {
      {"NothingReplaced", {Raw("a\\b", Tex()), Raw("c", "SRQ1")}, "out", {{"out/", ""}}, ImportLines("out", 2, {}),
       {Tex(), "SRQ1"}},
      {"BackslashName", {Raw("a\\b", Tex())}, "out", {{"out/a/b.tex", "TEX\0new"s}},
       ImportLines("out", 1, {"Importing out\\a\\b.tex"}), {"TEX\0new"s}},
      // The name is used unchanged; the system takes its slashes for delimiters.
      {"SlashesOnlyName", {Raw("a/b/c", Tex())}, "out", {{"out/a/b/c.tex", "TEX\0new"s}},
       ImportLines("out", 1, {"Importing out\\a/b/c.tex"}), {"TEX\0new"s}},
      {"FolderEndingInSlash", {Raw("x", Tex())}, "out/", {{"out/x.tex", "TEX\0new"s}},
       ImportLines("out/", 1, {"Importing out/\\x.tex"}), {"TEX\0new"s}},
      {"FolderEndingInBackslash", {Raw("x", Tex())}, "out\\", {{"out/x.tex", "TEX\0new"s}},
       ImportLines("", 1, {"Importing out\\x.tex"}), {"TEX\0new"s}},
      {"FolderWithColon", {Raw("x", Tex())}, "Z:out", {{"out/x.tex", "TEX\0new"s}},
       ImportLines("out", 1, {"Importing Z:out\\x.tex"}), {"TEX\0new"s}},
      {"EditedMessageText", {Gmd("ui\\menu", {"Start", "End"})}, "out",
       {{"out/ui/menu.txt", MessageText({"Go</n>now", "\xC3\xA9"})}}, ImportLines("out", 1, {"Importing out\\ui\\menu.txt"}),
       {GmdBytes({"Go\r\nnow", "\xC3\xA9"})}},
      {"ReplacementNotUtf8", {Gmd("m", {"a"})}, "out", {{"out/m.txt", "\xEF\xBB\xBF\xFF\r\n"}},
       ImportLines("out", 1, {"Importing out\\m.txt"},
                   "No mapping for the Unicode character exists in the target multi-byte code page"),
       {}},
      {"TooFewLines", {Gmd("m", {"a", "b"})}, "out", {{"out/m.txt", MessageText({"only"})}},
       ImportLines("out", 1, {"Importing out\\m.txt"}, "List index out of bounds (1)"), {}},
      {"NameIsDevice", {Raw("nul", Tex())}, "out", {{"out/", ""}}, ImportLines("out", 1, {"Importing out\\nul.tex"},
                                                                  "Cannot open file \"\\\\.\\nul\". Not a regular file"),
       {}},
      {"NameLeavesFolder", {Raw("x", Tex()), Raw("C:\\y", Tex())}, "out", {{"out/", ""}},
       ImportLines("out", 2, {}, Leaves("C:\\y")), {}},
      // Texts as today's editors save them: UTF-8 without a mark; older ones: Windows-1252.
      {"Utf8WithoutMark", {Gmd("ui\\menu", {"a", "b"})}, "out",
       {{"out/ui/menu.txt", "tr\xC3\xA8s\r\n\xE6\x97\xA5\xE6\x9C\xAC\n"}},
       ImportLines("out", 1, {"Importing out\\ui\\menu.txt"}), {GmdBytes({"tr\xC3\xA8s", "\xE6\x97\xA5\xE6\x9C\xAC"})}},
      {"Windows1252WithoutMark", {Gmd("ui\\menu", {"a", "b"})}, "out", {{"out/ui/menu.txt", "caf\xE9\r\n\x80\r\n"}},
       ImportLines("out", 1, {"Importing out\\ui\\menu.txt"}), {GmdBytes({"caf\xC3\xA9", "\xE2\x82\xAC"})}},
      {"LinePressedInTwo", {Gmd("m", {"a", "b"})}, "out", {{"out/m.txt", MessageText({"a", "b part", "two"})}},
       ImportLines("out", 1, {"Importing out\\m.txt"}, "out\\m.txt has 3 lines for 2 messages"), {}},
      {"EmptyLinesAfterTheLast", {Gmd("m", {"a", "b"})}, "out", {{"out/m.txt", MessageText({"x", "y", "", ""})}},
       ImportLines("out", 1, {"Importing out\\m.txt"}), {GmdBytes({"x", "y"})}},
      // A mistyped folder would give the archive back unchanged.
      {"FolderMissing", {Raw("x", Tex())}, "gmae", {},
       ImportLines("gmae", 1, {}, "Cannot open folder \"{DIR}\\gmae\". " + kFileNotFound), {}},
      {"FolderBelowMissingFolder", {Raw("x", Tex())}, "mods\\out", {},
       ImportLines("out", 1, {}, "Cannot open folder \"{DIR}\\mods\\out\". " + kPathNotFound), {}},
      {"FolderIsAFile", {Raw("x", Tex())}, "in.arc", {},
       ImportLines("in.arc", 1, {}, "Cannot open folder \"{DIR}\\in.arc\". " + kInvalidDirectory), {}},
  };
}

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class WindowsImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(WindowsImport, LooksUpEntriesUnderTheFolderAsGiven) {
  const ImportCase& c = GetParam();
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc(c.entries));
  MakeTree(f.Work(), c.replacements);
  // An earlier result, which a failed run must leave as it was.
  forge::WriteFile(f.Work() + "/in.arc.NEW", B("earlier"));

  const RunResult run = f.Run({"-i", "in.arc", c.folder});

  EXPECT_EQ(run.exit_code, c.new_contents.empty() ? 1 : 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, WBanner() + WithDir(CrlfLines(c.lines), f.WorkW()));
  FileTree expected = WithParents(c.replacements);
  const ByteVector result = forge::ReadFile(f.Work() + "/in.arc.NEW");
  if (c.new_contents.empty()) {
    EXPECT_EQ(S(result), "earlier");
  } else {
    for (std::size_t i = 0; i < c.new_contents.size(); ++i) {
      EXPECT_EQ(EntryContent(result, static_cast<int>(i)), c.new_contents[i]) << "entry " << i;
    }
  }
  // Nothing else beside the archive: no temporary file is left behind.
  FileTree tree = f.WorkTree();
  tree.erase("in.arc.NEW");
  EXPECT_EQ(tree, expected);
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsImport, ::testing::ValuesIn(ImportCases()),
                         [](const auto& info) { return info.param.name; });

// Content past 1 MiB goes through the system's files in pieces: exported whole, updated back
// to the very bytes, and rebuilt from an edited file; the replaced entry's damaged twin ends
// the run with no file for it.
TEST(WindowsLargeEntries, StreamedThroughTheSystemsFiles) {
  WineFolder f;
  std::string big = "BIG";
  for (std::uint32_t state = 7; big.size() < (3u << 20) + 5;) {
    state = state * 1664525u + 1013904223u;
    big += static_cast<char>(state >> 24);
  }
  const ByteVector arc = forge::BuildArc({Raw("a", Tex()), Raw("sub\\big", big)});
  forge::WriteFile(f.Work() + "/in.arc", arc);

  const RunResult exported = f.Run({"-e", "in.arc", "out"});
  EXPECT_EQ(exported.out, WBanner() + CrlfLines(ExportLines("out", 2, {"Exporting out\\a.tex", "Exporting out\\sub\\big.big"})));
  EXPECT_TRUE(S(forge::ReadFile(f.Work() + "/out/sub/big.big")) == big);

  const RunResult updated = f.Run({"-u", "in.arc", "out"});
  EXPECT_EQ(updated.out, WBanner() + CrlfLines(ImportLines("out", 2, {"Importing out\\a.tex", "Importing out\\sub\\big.big"})));
  EXPECT_TRUE(forge::ReadFile(f.Work() + "/in.arc.NEW") == arc);

  big[2u << 20] ^= 1;
  forge::WriteFile(f.Work() + "/out/sub/big.big", forge::ToBytes(big));
  const RunResult imported = f.Run({"-i", "in.arc", "out"}, {"ZARC_THREADS=4"});
  EXPECT_EQ(imported.out, updated.out);
  // Deflated again at the tool's own level, as the forge deflates.
  EXPECT_TRUE(forge::ReadFile(f.Work() + "/in.arc.NEW") == forge::BuildArc({Raw("a", Tex()), Raw("sub\\big", big)}));

  ArcEntrySpec damaged = Raw("sub\\big", big);
  damaged.stored[damaged.stored.size() - 2] ^= 0x55;
  forge::WriteFile(f.Work() + "/bad.arc", forge::BuildArc({Raw("a", Tex()), damaged}));
  const RunResult failed = f.Run({"-e", "bad.arc", "bad"});
  EXPECT_EQ(failed.out, WBanner() + CrlfLines(RunLines("Exporting files from bad.arc to bad...", 2,
                                                       {"Exporting bad\\a.tex"}, "Stream read error")));
  EXPECT_FALSE(fs::exists(f.Work() + "/bad/sub/big.big"));
}

// Export, then import of the untouched folder: the very bytes of the source.
TEST(WindowsRoundTrip, UntouchedFolderGivesTheSourceBack) {
  WineFolder f;
  forge::GmdSpec menu;
  menu.messages = {"Start", "Two\r\nlines", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};
  const ByteVector source = forge::BuildArc({forge::Entry("ui\\menu", forge::BuildGmd(menu)),
                                         Raw("tex\\logo", "TEX\0pixels"sv), Raw("sound", "SRQRsamples")});
  forge::WriteFile(f.Work() + "/game.arc", source);

  const RunResult exported = f.Run({"-e", "game.arc", "game"});
  ASSERT_EQ(exported.out, WBanner() + CrlfLines({"Exporting files from game.arc to game...", "", "File Count: 3", "",
                                                 "Exporting game\\ui\\menu.txt", "Exporting game\\tex\\logo.tex",
                                                 "Exporting game\\sound.srq", "Done.", ""}));
  const RunResult imported = f.Run({"-i", "game.arc", "game"});

  EXPECT_EQ(imported.out, WBanner() + CrlfLines({"Importing files from game to game.arc...", "", "File Count: 3", "",
                                                 "Importing game\\ui\\menu.txt", "Importing game\\tex\\logo.tex",
                                                 "Importing game\\sound.srq", "Done.", ""}));
  EXPECT_EQ(forge::ReadFile(f.Work() + "/game.arc.NEW"), source);
}

// Worker threads end after every run. Objects a thread kept in thread_local storage with a
// destructor crashed import one run in three at that point (the runtime frees the storage
// first), so runs are repeated.
TEST(WindowsRoundTrip, WorkerThreadsEndCleanlyRunAfterRun) {
  WineFolder f;
  std::vector<forge::ArcEntrySpec> entries;
  for (int i = 0; i < 12; ++i) {
    std::string content("TEX\0", 4);
    content += std::to_string(i);
    entries.push_back(Raw("e" + std::to_string(i), content));
  }
  const ByteVector source = forge::BuildArc(entries);
  forge::WriteFile(f.Work() + "/game.arc", source);
  ASSERT_EQ(f.Run({"-e", "game.arc", "game"}, {"ZARC_THREADS=4"}).exit_code, 0);
  for (int run = 0; run < 10; ++run) {
    std::filesystem::remove(f.Work() + "/game.arc.NEW");
    const RunResult imported = f.Run({"-i", "game.arc", "game"}, {"ZARC_THREADS=4"});
    ASSERT_EQ(imported.exit_code, 0) << "run " << run << ": " << imported.out;
    ASSERT_TRUE(imported.out.ends_with("Done.\r\n\r\n")) << "run " << run << ": " << imported.out;
    ASSERT_EQ(forge::ReadFile(f.Work() + "/game.arc.NEW"), source) << "run " << run;
  }
}

// The .NEW cannot replace a folder of its name: the system's reason, no temporary file left.
TEST(WindowsRoundTrip, NewPathIsAFolder) {
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", forge::BuildArc({Raw("x", Tex())}));
  MakeTree(f.Work(), {{"in.arc.NEW/", ""}, {"out/", ""}});

  const RunResult run = f.Run({"-i", "in.arc", "out"});

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, WBanner() + WithDir(CrlfLines(ImportLines("out", 1, {},
                                                               "Cannot create file \"{DIR}\\in.arc.NEW\". " +
                                                                   kAccessDenied)),
                                         f.WorkW()));
  EXPECT_EQ(f.WorkTree(), (FileTree{{"in.arc.NEW/", ""}, {"out/", ""}}));
}

// ---------------------------------------------------------------------------------------
// Archive layouts other than plain version 7: exported with their Layout line, rebuilt byte for
// byte when nothing was edited, and after edits rebuilt in their own layout (byte order,
// stride, stored entries, zlib window, cipher) as the forge builds that layout.

// Dragon's Dogma Online's key as peers publish it, not as the program's table holds it.
const std::string kDragonsDogmaOnlineKey = "ABB(DF2I8[{Y-oS_CCMy(@<}qR}WYX11M)w[5V.~CbjwM5q<F1Iab+-";
// A key no game uses: the program learns it from ZARC_ARC_KEY alone.
const std::string kOwnKey = "Zantobel test key, in no game";

struct LayoutCase {
  std::string name;
  forge::ArcLayout layout;
  std::string layout_line;
  std::uint32_t flags = 0x40000000;  // of every entry's size field
  int window_bits = 15;              // of every deflated entry
  unsigned stored = 0;               // bit i: entry i stored as it is
  std::vector<std::string> env = {};
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Past 16 KiB, its second half repeating the first: deflated with a 16 KiB window it differs
// from the stream of zlib's largest window.
std::string Repeating(std::string_view magic, std::uint32_t seed) {
  std::string half(magic);
  for (std::uint32_t state = seed; half.size() < (20u << 10);) {
    state = state * 1664525u + 1013904223u;
    half += static_cast<char>(state >> 24);
  }
  return half + half;
}

struct LayoutContents {
  std::vector<std::string> messages;
  std::string texture;
  std::string sound;
};

LayoutContents OriginalContents() {
  return {{"Start", "Two\r\nlines", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"}, Repeating("TEX\0"sv, 1), "SRQRsamples of the song"};
}

LayoutContents EditedContents() {
  return {{"Go\r\nnow", "Second", "\xC3\xA9"}, Repeating("TEX\0"sv, 2), "SRQRanother song"};
}

// Longer than 64 bytes where the layout's names allow it.
std::string SoundName(const LayoutCase& c) {
  return c.layout.entry_size == 144 ? "snd\\" + std::string(90, 'w') + "\\bgm" : "snd\\bgm";
}

ByteVector LayoutArc(const LayoutCase& c, const LayoutContents& contents) {
  forge::GmdSpec talk;
  talk.messages = contents.messages;
  const std::pair<std::string, ByteVector> entries[] = {
      {"ui\\msg\\talk", forge::BuildGmd(talk)}, {"tex\\logo", B(contents.texture)}, {SoundName(c), B(contents.sound)}};
  std::vector<ArcEntrySpec> table;
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    const auto& [name, content] = entries[i];
    const auto type = 0x242BB29Au + static_cast<std::uint32_t>(i);
    table.push_back((c.stored >> i) & 1 ? forge::StoredEntryFor(c.layout, name, content, c.flags, type)
                                        : forge::EntryFor(c.layout, name, content, c.flags, type, c.window_bits));
  }
  return forge::BuildArc(table, c.layout);
}

// What export writes for the contents below its folder.
FileTree LayoutFiles(const LayoutCase& c, const LayoutContents& contents) {
  std::string text = "\xEF\xBB\xBF";
  for (std::string message : contents.messages) {
    for (std::size_t at; (at = message.find("\r\n")) != std::string::npos;) message.replace(at, 2, "</n>");
    text += message + "\r\n";
  }
  std::string sound = SoundName(c);
  std::replace(sound.begin(), sound.end(), '\\', '/');
  return WithParents({{"ui/msg/talk.txt", text}, {"tex/logo.tex", contents.texture}, {sound + ".srq", contents.sound}});
}

// A run's lines with the Layout line between the announcement and the count.
std::string LayoutRunOutput(const LayoutCase& c, std::string announcement, std::string_view verb,
                            std::string_view folder) {
  const std::vector<std::string> progress = {std::string(verb) + " " + std::string(folder) + "\\ui\\msg\\talk.txt",
                                             std::string(verb) + " " + std::string(folder) + "\\tex\\logo.tex",
                                             std::string(verb) + " " + std::string(folder) + "\\" + SoundName(c) + ".srq"};
  std::vector<std::string> lines = RunLines(std::move(announcement), 3, progress, std::nullopt);
  lines.insert(lines.begin() + 2, c.layout_line);
  return WBanner() + CrlfLines(lines);
}

// Byte for byte, reporting the first difference only.
::testing::AssertionResult SameBytes(const ByteVector& actual, const ByteVector& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.size() << " bytes, " << expected.size()
                                       << " expected; the first difference at byte " << (a - actual.begin());
}

forge::ArcLayout Encrypted(const std::string& key, std::int64_t entry_size = 80) {
  forge::ArcLayout layout;
  layout.magic = forge::kArccMagic;
  layout.key = B(key);
  layout.entry_size = entry_size;
  return layout;
}

std::vector<LayoutCase> LayoutCases() {
  forge::ArcLayout big_endian;
  big_endian.big_endian = true;
  big_endian.version = 8;
  forge::ArcLayout long_names;
  long_names.entry_size = 144;
  return {
      // A PS3 archive: 16 KiB windows, flags in the low bits, a stored entry that stays stored.
      {"BigEndianWindow14", big_endian, "Layout: big-endian ARC version 8, 8-byte header, 80-byte entries", 5, 14,
       0b100},
      {"EncryptedWithAKnownKey", Encrypted(kDragonsDogmaOnlineKey),
       "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the Dragon's Dogma Online key"},
      {"NamesOf128Bytes", long_names, "Layout: ARC version 7, 8-byte header, 144-byte entries"},
      {"EncryptedWithTheKeyOfTheEnvironment", Encrypted(kOwnKey, 144),
       "Layout: ARCC version 7, 8-byte header, 144-byte entries, Blowfish with the key of ZARC_ARC_KEY", 0x40000000, 15,
       0, {"ZARC_ARC_KEY=" + kOwnKey}},
  };
}

class WindowsLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WindowsLayouts, ExportedAndRebuiltInTheirOwnLayout) {
  const LayoutCase& c = GetParam();
  WineFolder f;
  const ByteVector source = LayoutArc(c, OriginalContents());
  forge::WriteFile(f.Work() + "/in.arc", source);

  const RunResult exported = f.Run({"-e", "in.arc", "out"}, c.env);
  ASSERT_EQ(exported.out, LayoutRunOutput(c, "Exporting files from in.arc to out...", "Exporting", "out"));
  EXPECT_TRUE(SameTree(ListTree(f.Work() + "/out"), LayoutFiles(c, OriginalContents())));

  const RunResult unedited = f.Run({"-i", "in.arc", "out"}, c.env);
  const std::string import_output = LayoutRunOutput(c, "Importing files from out to in.arc...", "Importing", "out");
  EXPECT_EQ(unedited.out, import_output);
  EXPECT_TRUE(SameBytes(forge::ReadFile(f.Work() + "/in.arc.NEW"), source));

  const LayoutContents edited = EditedContents();
  MakeTree(f.Work() + "/out", LayoutFiles(c, edited));
  const RunResult imported = f.Run({"-i", "in.arc", "out"}, c.env);
  EXPECT_EQ(imported.out, import_output);
  EXPECT_TRUE(SameBytes(forge::ReadFile(f.Work() + "/in.arc.NEW"), LayoutArc(c, edited)));

  const RunResult again = f.Run({"-e", "in.arc.NEW", "again"}, c.env);
  EXPECT_EQ(again.out, LayoutRunOutput(c, "Exporting files from in.arc.NEW to again...", "Exporting", "again"));
  EXPECT_TRUE(SameTree(ListTree(f.Work() + "/again"), LayoutFiles(c, edited)));
}

INSTANTIATE_TEST_SUITE_P(wine, WindowsLayouts, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return info.param.name; });

// An archive under a key of no game opens only with that key in ZARC_ARC_KEY; a key of the
// wrong length is refused before anything is tried.
TEST(WindowsLayoutKeys, KeyOfNoGameOnlyFromTheEnvironment) {
  const LayoutCase c = LayoutCases().back();
  const std::string unknown = "The archive is encrypted with a key this tool does not know; give its key in ZARC_ARC_KEY.";
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{}, unknown},
      {{"ZARC_ARC_KEY=" + kDragonsDogmaOnlineKey}, unknown},
      {{"ZARC_ARC_KEY=abc"}, "ZARC_ARC_KEY must hold 4 to 56 bytes."},
  };
  WineFolder f;
  forge::WriteFile(f.Work() + "/in.arc", LayoutArc(c, OriginalContents()));
  for (const auto& [env, error] : runs) {
    SCOPED_TRACE(env.empty() ? "no key" : env.front());
    const RunResult run = f.Run({"-e", "in.arc", "out"}, env);
    EXPECT_EQ(run.out, WBanner() + CrlfLines({"Exporting files from in.arc to out...", "", "ERROR: " + error}));
    EXPECT_EQ(f.WorkTree(), FileTree{});
  }
}

}  // namespace
}  // namespace zarc::e2e
