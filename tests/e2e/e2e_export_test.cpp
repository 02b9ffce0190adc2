// Export runs that end with "Done.": the folder tree, the file names and every byte written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

using forge::ArcEntrySpec;
using namespace std::literals;

// Designated initializers would leave the optional fields without one; -Wextra objects.
forge::GmdSpec GmdLayout(std::vector<std::string> messages, std::optional<std::int32_t> string_count = std::nullopt,
                          std::int32_t record_count = 0, std::int32_t record_data_size = 0) {
  forge::GmdSpec gmd;
  gmd.messages = std::move(messages);
  gmd.string_count = string_count;
  gmd.record_count = record_count;
  gmd.record_data_size = record_data_size;
  return gmd;
}

forge::ArcLayout DataStart(std::int64_t at) {
  forge::ArcLayout layout;
  layout.data_start = at;
  return layout;
}

forge::ArcLayout CountField(std::uint16_t count) {
  forge::ArcLayout layout;
  layout.file_count = count;
  return layout;
}

ArcEntrySpec GmdOf(std::string name, const forge::GmdSpec& gmd) {
  return forge::Entry(std::move(name), forge::BuildGmd(gmd));
}
ArcEntrySpec Gmd(std::string name, std::vector<std::string> messages) {
  return GmdOf(std::move(name), GmdLayout(std::move(messages)));
}

// A GMD whose NameLength points its string block past the end of the data.
ArcEntrySpec GmdWithNameLength(std::string name, std::vector<std::string> messages, std::uint32_t name_length) {
  ByteVector gmd = forge::BuildGmd(GmdLayout(std::move(messages)));
  for (int k = 0; k < 4; ++k) gmd[36 + k] = static_cast<std::uint8_t>(name_length >> (8 * k));
  return forge::Entry(std::move(name), gmd);
}

// Two table entries reading one stored stream.
std::vector<ArcEntrySpec> SharedData() {
  ArcEntrySpec first = Raw("one", "TEX\0shared"sv);
  ArcEntrySpec second;
  second.name = "two";
  second.zsize = static_cast<std::int32_t>(first.stored.size());
  second.offset = 8 + 80 * 2;
  return {first, second};
}

// A GMD whose last string lost its zero byte.
ArcEntrySpec GmdUnterminated(std::string name, std::vector<std::string> messages) {
  ByteVector gmd = forge::BuildGmd(GmdLayout(std::move(messages)));
  gmd.pop_back();
  return forge::Entry(std::move(name), gmd);
}

std::string ManyEmptyLines(int count) {
  std::string text =
      "\xEF\xBB\xBF"
      "a\r\n";
  for (int i = 1; i < count; ++i) text += "\r\n";
  return text;
}

std::string LargeContent() {
  std::string content = "BIG\0"s;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i * 7919 % 1000003) + ",";
  return content;
}

struct ExportCase {
  std::string name;
  std::vector<ArcEntrySpec> entries;
  std::vector<std::string> progress;  // the "Exporting <path>" lines, in table order
  FileTree files;                        // the tree expected besides in.arc (parents added)
  forge::ArcLayout layout = {};
  FileTree before = {};    // made in the working folder before the run
  int file_count = -1;  // the printed count, when not the number of entries
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

std::vector<ExportCase> ExportCases() {
  const std::string n63(63, 'n');
  const std::string n64(64, 'm');
  const std::string large = LargeContent();
  // A full name field and a type field without a zero byte: the name takes in "ABCD" and
  // the ZSize field's low byte (the size is below 128, so its next byte ends the name).
  // The packed size, the name's last byte, is a printable character: a control character
  // would have the name refused.
  const std::string run_on_content = "TEX\0run on, with letters that do not pack: qwertzuiopasdfghjklyxcvbnm"s;
  const ArcEntrySpec run_on = Raw(std::string(64, 'r'), run_on_content, 0x44434241);
  const std::string run_on_name = std::string(64, 'r') + "ABCD" + static_cast<char>(run_on.stored.size());
  return {
      {"GmdInSubFolders",
       {Gmd("ui\\message\\menu", {"New Game", "Quit"}), Gmd("stage\\st101\\talk", {"Hello"}),
        Raw("ui\\tex\\logo", "TEX\0\x01\x02"sv)},
       {"Exporting out/ui/message/menu.txt", "Exporting out/stage/st101/talk.txt", "Exporting out/ui/tex/logo.tex"},
       {{"out/ui/message/menu.txt", MessageText({"New Game", "Quit"})},
        {"out/stage/st101/talk.txt", MessageText({"Hello"})},
        {"out/ui/tex/logo.tex", "TEX\0\x01\x02"s}}},
      // One line per message, whatever breaks it holds.
      {"LineBreaksBecomeTags",
       {Gmd("m", {"A\r\nB", "A\nB", "A\rB", "A\n\rB", "A\r\n\r\nB", "\r\n", "end\n", "\rstart", "plain"})},
       {"Exporting out/m.txt"},
       {{"out/m.txt",
         MessageText({"A</n>B", "A</n>B", "AB", "A</n>B", "A</n></n>B", "</n>", "end</n>", "start", "plain"})}}},
      {"ExistingTagsStay",
       {Gmd("m", {"A</n>B", "x</n>y\r\nz", "two</n></n>tags\n", "cap</N>\nnext", "after"})},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"A</n>B", "x</n>y</n>z", "two</n></n>tags</n>", "cap</N></n>next", "after"})}}},
      {"NonAsciiMessages",
       {Gmd("m", {"Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x97\xBA Map",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e"})},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xF0\x9F\x97\xBA Map",
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e"})}}},
      {"EmptyMessages",
       {Gmd("m", {"", "x", ""})},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"", "x", ""})}}},
      {"NoStrings", {Gmd("m", std::vector<std::string>{})}, {"Exporting out/m.txt"}, {{"out/m.txt", "\xEF\xBB\xBF"}}},
      {"NegativeStringCount",
       {GmdOf("m", GmdLayout({"a"}, -1))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", "\xEF\xBB\xBF"}}},
      {"StringCountBeyondStrings",
       {GmdOf("m", GmdLayout({"a"}, 3))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"a", "", ""})}}},
      // The third string is never read, so its bad UTF-8 does not matter.
      {"StringsBeyondCountIgnored",
       {GmdOf("m", GmdLayout({"a", "b", "\xFF"}, 2))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"a", "b"})}}},
      {"RecordsPresent",
       {GmdOf("m", GmdLayout({"one", "two"}, std::nullopt, 2, 10))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"one", "two"})}}},
      {"NegativeRecordCountSkipsBlocks",
       {GmdOf("m", GmdLayout({"r"}, std::nullopt, -3, 50))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"r"})}}},
      {"StringBlockPastEnd",
       {GmdWithNameLength("m", {"a", "b"}, 1000)},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"", ""})}}},
      // Backwards: NameLength -41 moves the string block to offset 0, whose first string is "GMD".
      {"StringBlockAtStart",
       {GmdWithNameLength("m", {"x"}, static_cast<std::uint32_t>(-41))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"GMD"})}}},
      {"LastStringUnterminated",
       {GmdUnterminated("m", {"a", "bc"})},
       {"Exporting out/m.txt"},
       {{"out/m.txt", MessageText({"a", "bc"})}}},
      // Missing strings are written in blocks; the count crosses several of any block size.
      {"ManyMissingStrings",
       {GmdOf("m", GmdLayout({"a"}, 70000))},
       {"Exporting out/m.txt"},
       {{"out/m.txt", ManyEmptyLines(70000)}}},
      {"RawFilesByMagic",
       {Raw("t", "TEX\0abc"sv), Raw("m", "MoD\x01\x02"sv), Raw("g", "GMD\x01rest"sv), Raw("l", "gmd\0low"sv),
        Raw("e", "\xC3\x89XYZ"sv),
        Raw("j",
            "\xE6\x97\xA5"
            "ab"sv),
        Raw("p", "A.B!"sv), Raw("s", "SRQR"sv), Raw("n", "ab1\0"sv), Raw("c", "\x01\x02\x03\x04"sv),
        Raw("f", "EFL\0"sv)},
       {"Exporting out/t.tex", "Exporting out/m.mod", "Exporting out/g.gmd", "Exporting out/l.gmd",
        "Exporting out/e.\xC3\x89x", "Exporting out/j.\xE6\x97\xA5", "Exporting out/p.a.b", "Exporting out/s.srq",
        "Exporting out/n.ab1", "Exporting out/c.___", "Exporting out/f.efl"},
       {{"out/t.tex", "TEX\0abc"s},
        {"out/m.mod", "MoD\x01\x02"},
        {"out/g.gmd", "GMD\x01rest"},
        {"out/l.gmd", "gmd\0low"s},
        {"out/e.\xC3\x89x", "\xC3\x89XYZ"},
        {"out/j.\xE6\x97\xA5",
         "\xE6\x97\xA5"
         "ab"},
        {"out/p.a.b", "A.B!"},
        {"out/s.srq", "SRQR"},
        {"out/n.ab1", "ab1\0"s},
        {"out/c.___", "\x01\x02\x03\x04"},  // control characters made safe
        {"out/f.efl", "EFL\0"s}}},
      {"SlashesSplitFolders",
       {Raw("a/b/c", "TEX\0"sv), Raw("a/b\\d", "TEX\0"sv), Raw("e\\f/g", "TEX\0"sv)},
       {"Exporting out/a/b/c.tex", "Exporting out/a/b/d.tex", "Exporting out/e/f/g.tex"},
       {{"out/a/b/c.tex", "TEX\0"s}, {"out/a/b/d.tex", "TEX\0"s}, {"out/e/f/g.tex", "TEX\0"s}}},
      {"ColonIsOrdinary",
       {Raw("c:d\\e", "TEX\0"sv), Raw("x:y", "TEX\0"sv)},
       {"Exporting out/c:d/e.tex", "Exporting out/x:y.tex"},
       {{"out/c:d/e.tex", "TEX\0"s}, {"out/x:y.tex", "TEX\0"s}}},
      {"DottedNamesStayInside",
       {Raw("...", "TEX\0"sv), Raw("a..b\\c", "TEX\0"sv), Raw(".hidden\\x", "TEX\0"sv), Raw(".\\y", "TEX\0"sv),
        Raw("z..", "TEX\0"sv)},
       {"Exporting out/....tex", "Exporting out/a..b/c.tex", "Exporting out/.hidden/x.tex", "Exporting out/./y.tex",
        "Exporting out/z...tex"},
       {{"out/....tex", "TEX\0"s},
        {"out/a..b/c.tex", "TEX\0"s},
        {"out/.hidden/x.tex", "TEX\0"s},
        {"out/y.tex", "TEX\0"s},
        {"out/z...tex", "TEX\0"s}}},
      {"EmptyAndFolderOnlyNames",
       {Raw("", "TEX\0"sv), Raw("dir\\", "TEX\0"sv)},
       {"Exporting out/.tex", "Exporting out/dir/.tex"},
       {{"out/.tex", "TEX\0"s}, {"out/dir/.tex", "TEX\0"s}}},
      {"DoubleDelimiter", {Raw("a\\\\b", "TEX\0"sv)}, {"Exporting out/a//b.tex"}, {{"out/a/b.tex", "TEX\0"s}}},
      {"UnicodeNames",
       {Raw("\xE6\x97\xA5\xE6\x9C\xAC\\\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "TEX\0"sv)},
       {"Exporting out/\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.tex"},
       {{"out/\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.tex", "TEX\0"s}}},
      {"NameWithoutFolder", {Raw("plain", "TEX\0"sv)}, {"Exporting out/plain.tex"}, {{"out/plain.tex", "TEX\0"s}}},
      // The name is read up to the next zero byte of the file, wherever that lies.
      {"NameFieldWidth",
       {Raw(n63, "TEX\0"sv), Raw(n64, "TEX\0"sv), Raw("d\\" + std::string(62, 'k'), "TEX\0"sv, 0x00434241)},
       {"Exporting out/" + n63 + ".tex", "Exporting out/" + n64 + ".tex",
        "Exporting out/d/" + std::string(62, 'k') + "ABC.tex"},
       {{"out/" + n63 + ".tex", "TEX\0"s},
        {"out/" + n64 + ".tex", "TEX\0"s},
        {"out/d/" + std::string(62, 'k') + "ABC.tex", "TEX\0"s}}},
      {"NameRunsIntoZSize",
       {run_on},
       {"Exporting out/" + run_on_name + ".tex"},
       {{"out/" + run_on_name + ".tex", run_on_content}}},
      {"SharedData",
       SharedData(),
       {"Exporting out/one.tex", "Exporting out/two.tex"},
       {{"out/one.tex", "TEX\0shared"s}, {"out/two.tex", "TEX\0shared"s}}},
      {"DataAfterGap",
       {Raw("a", "TEX\0a"sv), Gmd("b", {"b"})},
       {"Exporting out/a.tex", "Exporting out/b.txt"},
       {{"out/a.tex", "TEX\0a"s}, {"out/b.txt", MessageText({"b"})}},
       DataStart(0x1000)},
      {"CountBelowTable",
       {Raw("a", "TEX\0a"sv), Raw("b", "TEX\0b"sv)},
       {"Exporting out/a.tex"},
       {{"out/a.tex", "TEX\0a"s}},
       CountField(1),
       {},
       1},
      // The same bytes twice: one file gives both back.
      {"DuplicateNamesOfTheSameContent",
       {Raw("x", "TEX\0one"sv), Raw("x", "TEX\0one"sv)},
       {"Exporting out/x.tex", "Exporting out/x.tex"},
       {{"out/x.tex", "TEX\0one"s}}},
      {"ReplacesExistingFiles",
       {Raw("x", "TEX\0new"sv), Gmd("m", {"new"})},
       {"Exporting out/x.tex", "Exporting out/m.txt"},
       {{"out/x.tex", "TEX\0new"s}, {"out/m.txt", MessageText({"new"})}, {"out/other/keep.bin", "kept"}},
       {},
       {{"out/x.tex", "an older and much longer file"}, {"out/m.txt", "old text"}, {"out/other/keep.bin", "kept"}}},
      {"LargeContent", {Raw("big", large)}, {"Exporting out/big.big"}, {{"out/big.big", large}}},
  };
}

class ExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportTest, WritesTreeAndPrintsProgress) {
  const ExportCase& c = GetParam();
  TempDir dir;
  const ByteVector arc = forge::BuildArc(c.entries, c.layout);
  MakeTree(dir.Path(), Merged(c.before, {{"in.arc", S(arc)}}));

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  const int count = c.file_count >= 0 ? c.file_count : static_cast<int>(c.entries.size());
  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", count, c.progress)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(Merged(c.files, {{"in.arc", S(arc)}}))));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportTest, ::testing::ValuesIn(ExportCases()),
                         [](const auto& info) { return info.param.name; });

// How the archive and folder arguments show in the announcement and the paths.
struct FolderCase {
  std::string name;
  std::string archive_arg;
  std::string folder_arg;      // {DIR}: the working folder
  std::string announced;       // between " to " and "..."
  std::string printed_folder;  // in front of "d/x.tex" in the progress line; {DIR} allowed
  std::string created_folder;  // where the files land, relative to the working folder
  FileTree before = {};
  std::string archive_at = "";  // where the archive lies, when not where archive_arg says
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ExportFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ExportFolderTest, AnnouncesAndWritesUnderFolder) {
  const FolderCase& c = GetParam();
  TempDir dir;
  const ByteVector arc = forge::BuildArc({Raw("d\\x", "TEX\0data"sv)});
  const std::string archive_at = !c.archive_at.empty()                 ? c.archive_at
                                 : c.archive_arg.starts_with("{DIR}/") ? "in.arc"
                                                                       : c.archive_arg;
  MakeTree(dir.Path(), Merged(c.before, {{archive_at, S(arc)}}));

  const RunResult run =
      RunTool({"-e", WithDir(c.archive_arg, dir.Path()), WithDir(c.folder_arg, dir.Path())}, dir.Path());

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", c.announced, 1,
                                             {"Exporting " + WithDir(c.printed_folder, dir.Path()) + "d/x.tex"})));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      SameTree(ListTree(dir.Path()),
               WithParents(Merged(c.before, {{archive_at, S(arc)}, {c.created_folder + "d/x.tex", "TEX\0data"s}}))));
}

INSTANTIATE_TEST_SUITE_P(
    e2e, ExportFolderTest,
    ::testing::ValuesIn(std::vector<FolderCase>{
        {"Plain", "in.arc", "out", "out", "out/", "out/"},
        {"TrailingSlash", "in.arc", "out/", "", "out/", "out/"},
        {"TrailingBackslash", "in.arc", "out\\", "", "out/", "out/"},
        {"Nested", "in.arc", "deep/er/out", "out", "deep/er/out/", "deep/er/out/"},
        {"NestedBackslashes", "in.arc", "deep\\er\\out", "out", "deep/er/out/", "deep/er/out/"},
        {"DotPrefix", "in.arc", "./out", "out", "./out/", "out/"},
        {"Absolute", "in.arc", "{DIR}/abs", "abs", "{DIR}/abs/", "abs/"},
        {"BlankInName", "in.arc", "my out", "my out", "my out/", "my out/"},
        {"AlreadyThere", "in.arc", "out", "out", "out/", "out/", {{"out/", ""}, {"out/d/", ""}}},
        {"ArchiveInFolder", "arcs/in.arc", "out", "out", "out/", "out/"},
        {"ArchiveAbsolute", "{DIR}/in.arc", "out", "out", "out/", "out/"},
        // A backslash separates folders in the archive path too.
        {"ArchiveInFolderBackslash", "arcs\\in.arc", "out", "out", "out/", "out/", {}, "arcs/in.arc"},
    }),
    [](const auto& info) { return info.param.name; });

// FileCount 0: nothing after the header is read and no folder is made, not even the output folder.
struct EmptyCase {
  std::string name;
  ByteVector arc;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class ExportEmptyTest : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(ExportEmptyTest, CreatesNothing) {
  TempDir dir;
  MakeTree(dir.Path(), {{"in.arc", S(GetParam().arc)}});

  const RunResult run = RunTool({"-e", "in.arc", "deep/out"}, dir.Path());

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", 0, {})));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), (FileTree{{"in.arc", S(GetParam().arc)}})));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportEmptyTest,
                         ::testing::ValuesIn(std::vector<EmptyCase>{
                             {"HeaderOnly", B("ARC\0\x07\x00\x00\x00"sv)},
                             {"HeaderAndJunk", B("ARC\0\x07\x00\x00\x00junk that is no table"sv)},
                             {"EntriesNotCounted", forge::BuildArc({Raw("a", "TEX\0"sv)}, CountField(0))},
                         }),
                         [](const auto& info) { return info.param.name; });

// The archive is loaded whole from whatever the path opens, also a named pipe such as
// a shell's process substitution gives.
TEST(e2eExportSource, ArchiveFromNamedPipe) {
  TempDir dir;
  const ByteVector arc = forge::BuildArc({Raw("d\\x", "TEX\0data"sv), Gmd("m", {"hi"})});
  const std::string fifo = dir / "in.arc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer waits until the program opens the pipe, without blocking for good if it never does.
  std::jthread writer([&](std::stop_token stop) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader that left gives EPIPE instead
    int fd = -1;
    while (!stop.stop_requested() && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < arc.size();) {
      const ssize_t put = ::write(fd, arc.data() + done, arc.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());
  writer.request_stop();
  writer.join();
  std::filesystem::remove(fifo);  // reading it again would wait for a writer

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", 2, {"Exporting out/d/x.tex", "Exporting out/m.txt"})));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      SameTree(ListTree(dir.Path()), WithParents({{"out/d/x.tex", "TEX\0data"s}, {"out/m.txt", MessageText({"hi"})}})));
}

}  // namespace
}  // namespace zarc::e2e
