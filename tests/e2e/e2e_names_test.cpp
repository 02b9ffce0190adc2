// Every real archive exports: a file for every entry, whatever its first bytes, its length or
// the names it shares; stored or deflated as its bytes say; and every rebuild reads back as
// its source, so that its entries export again.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The lines of a run's stdout that begin with prefix, the prefix taken off.
std::vector<std::string> LinesAfter(const std::string& out, std::string_view prefix) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

// The files of a tree below folder/, their paths relative to it.
FileTree FilesBelow(const FileTree& tree, const std::string& folder) {
  FileTree files;
  for (const auto& [path, content] : tree) {
    if (path.starts_with(folder + "/") && !path.ends_with("/")) files[path.substr(folder.size() + 1)] = content;
  }
  return files;
}

forge::ArcEntrySpec WithSizeField(forge::ArcEntrySpec entry, std::uint32_t size_field) {
  entry.size_field = size_field;
  return entry;
}

ByteVector Bytes(std::string_view text, std::size_t size, std::uint8_t fill) {
  ByteVector bytes = B(text);
  bytes.resize(size, fill);
  return bytes;
}

// A zlib stream of content followed by zero bytes up to size: a packed size equal to the length.
ByteVector DeflatedTo(const ByteVector& content, std::size_t size) {
  ByteVector packed = forge::Deflate(content);
  packed.resize(size, 0);
  return packed;
}

struct NamesCase {
  std::string name;
  std::vector<forge::ArcEntrySpec> entries;
  forge::ArcLayout layout;
  std::vector<std::string> exported;  // the files announced, below out/
  FileTree files;                     // the files written, below out/
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

std::vector<NamesCase> NamesCases() {
  forge::ArcLayout handheld;
  handheld.version = 0x13;
  const ByteVector quest = B("\xA0\0\0\0v005 quest data"sv);
  const ByteVector plain_content = Bytes("TEX\0"sv, 100, 'a');
  const forge::ArcLayout v7;
  return {
      // The quest files of a handheld title: the first byte is no character.
      {"QuestFileOfAHandheldTitle",
       {forge::EntryFor(handheld, "q\\quest", quest, 0x20000000, 0x1BBFD18E)},
       handheld,
       {"q/quest._"},
       {{"q/quest._", S(quest)}}},
      {"EmptyEntry", {Raw("e", ""sv)}, {}, {"e."}, {{"e.", ""}}},
      {"OneByte", {Raw("e", "T"sv)}, {}, {"e.t"}, {{"e.t", "T"}}},
      {"TwoBytes", {Raw("e", "TE"sv)}, {}, {"e.te"}, {{"e.te", "TE"}}},
      {"ThreeBytes", {Raw("e", "TEX"sv)}, {}, {"e.tex"}, {{"e.tex", "TEX"}}},
      {"ThreeBytesOfNoCharacter", {Raw("e", "\xFF\xFE\xFD!"sv)}, {}, {"e.___"}, {{"e.___", "\xFF\xFE\xFD!"}}},
      {"InvalidSequence", {Raw("e", "\xC3(AB"sv)}, {}, {"e._(a"}, {{"e._(a", "\xC3(AB"}}},
      {"CharacterCutByTheThirdByte", {Raw("e", "AB\xC3\xA9"sv)}, {}, {"e.ab_"}, {{"e.ab_", "AB\xC3\xA9"}}},
      {"EmptyStoredEntry", {WithSizeField(Stored("e", {}, 0), 0x40000000)}, {}, {"e."}, {{"e.", ""}}},
      // A translation team's archive: one name, two resource types, both beginning 01 00 00.
      {"OneNameTwoTypes",
       {Raw("ui\\pspskill\\pspskill", "\x01\0\0\0\x03 first"sv, 0x25A425FF),
        Raw("ui\\pspskill\\pspskill", "\x01\0\0\0\x09 second"sv, 0x5C82A29C)},
       {},
       {"ui/pspskill/pspskill.25A425FF._", "ui/pspskill/pspskill.5C82A29C._"},
       {{"ui/pspskill/pspskill.25A425FF._", "\x01\0\0\0\x03 first"s},
        {"ui/pspskill/pspskill.5C82A29C._", "\x01\0\0\0\x09 second"s}}},
      {"OneNameTwiceOneType",
       {Raw("x", "TEX\0one"sv, 0xAB), Raw("y", "TEX\0y"sv), Raw("x", "TEX\0two"sv, 0xAB)},
       {},
       {"x.000000AB~0.tex", "y.tex", "x.000000AB~2.tex"},
       {{"x.000000AB~0.tex", "TEX\0one"s}, {"y.tex", "TEX\0y"s}, {"x.000000AB~2.tex", "TEX\0two"s}}},
      // Judged as Windows judges files: letter case and the dots and spaces that end a level.
      {"NamesDifferingOnlyInCase",
       {Raw("ui\\Icon", "TEX\0one"sv, 1), Raw("UI\\icon", "TEX\0two"sv, 2)},
       {},
       {"ui/Icon.00000001.tex", "UI/icon.00000002.tex"},
       {{"ui/Icon.00000001.tex", "TEX\0one"s}, {"UI/icon.00000002.tex", "TEX\0two"s}}},
      {"FoldersDifferingInATrailingDot",
       {Raw("ui.\\m", "TEX\0one"sv, 1), Raw("ui\\m", "TEX\0two"sv, 2)},
       {},
       {"ui./m.00000001.tex", "ui/m.00000002.tex"},
       {{"ui./m.00000001.tex", "TEX\0one"s}, {"ui/m.00000002.tex", "TEX\0two"s}}},
      // Without an extension, "m." and "m" end in dots that Windows drops.
      {"FilesDifferingInATrailingDot",
       {Raw("m.", "\0one"sv, 1), Raw("m", "\0two"sv, 2)},
       {},
       {"m..00000001.", "m.00000002."},
       {{"m..00000001.", "\0one"s}, {"m.00000002.", "\0two"s}}},
      {"FoldersDifferingInATrailingSpace",
       {Raw("ui \\m", "TEX\0one"sv, 1), Raw("ui\\m", "TEX\0two"sv, 2)},
       {},
       {"ui /m.00000001.tex", "ui/m.00000002.tex"},
       {{"ui /m.00000001.tex", "TEX\0one"s}, {"ui/m.00000002.tex", "TEX\0two"s}}},
      // Files that meet through the extension: "a" + ".b.c" and "a.b" + ".c..".
      {"ExtensionsThatMeetAnotherName",
       {Raw("a", "B.C!"sv, 1), Raw("a.b", "C..!"sv, 2)},
       {},
       {"a.00000001.b.c", "a.b.00000002.c.."},
       {{"a.00000001.b.c", "B.C!"}, {"a.b.00000002.c..", "C..!"}}},
      // The same bytes under one name twice: one file, which gives both back.
      {"OneNameTwiceSameBytes",
       {Raw("x", "TEX\0same"sv, 1), Raw("x", "TEX\0same"sv, 2)},
       {},
       {"x.tex", "x.tex"},
       {{"x.tex", "TEX\0same"s}}},
      // Stored data that begins like a zlib header, and a whole zlib stream stored as it is.
      {"StoredLikeAZlibHeader",
       {forge::StoredEntryFor(v7, "s", B("x^hello"sv), 0x40000000)},
       {},
       {"s.x^h"},
       {{"s.x^h", "x^hello"}}},
      {"StoredZlibStream",
       {forge::StoredEntryFor(v7, "z", StoredZlib(B("TEX\0abc"sv)), 0x40000000)},
       {},
       {"z.x__"},
       {{"z.x__", S(StoredZlib(B("TEX\0abc"sv)))}}},
      // A stream followed by zeros up to the content's length is deflated all the same.
      {"DeflatedAsLongAsItsContent",
       {WithSizeField(Stored("d", DeflatedTo(plain_content, plain_content.size())), 0x40000000 | 100)},
       {},
       {"d.tex"},
       {{"d.tex", S(plain_content)}}},
  };
}

class NamesTest : public ::testing::TestWithParam<NamesCase> {};

// Export writes every file; an unedited update gives the archive back byte for byte; an import
// reads back, and its archive exports to the same files.
TEST_P(NamesTest, EveryEntryExportsAndComesBack) {
  const NamesCase& c = GetParam();
  TempDir dir;
  const ByteVector source = forge::BuildArc(c.entries, c.layout);
  forge::WriteFile(dir / "in.arc", source);

  const RunResult exported = RunTool({"-e", "in.arc", "out"}, dir.Path());
  EXPECT_EQ(exported.exit_code, 0) << exported.out;
  EXPECT_EQ(LinesAfter(exported.out, "Exporting out/"), c.exported);
  EXPECT_TRUE(SameTree(FilesBelow(ListTree(dir.Path()), "out"), c.files));

  const RunResult updated = RunTool({"-u", "in.arc", "out"}, dir.Path());
  EXPECT_EQ(updated.exit_code, 0) << updated.out;
  EXPECT_TRUE(forge::ReadFile(dir / "in.arc.NEW") == source);

  const RunResult imported = RunTool({"-i", "in.arc", "out"}, dir.Path());
  EXPECT_EQ(imported.exit_code, 0) << imported.out;
  fs::rename(dir / "in.arc.NEW", dir / "again.arc");
  const RunResult again = RunTool({"-e", "again.arc", "again"}, dir.Path());
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_TRUE(SameTree(FilesBelow(ListTree(dir.Path()), "again"), c.files));
}

INSTANTIATE_TEST_SUITE_P(e2e, NamesTest, ::testing::ValuesIn(NamesCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Edited content of any length or first bytes, in a stored and a deflated entry, exports again
// from the rebuilt archive.

struct EditCase {
  std::string name;
  ByteVector edited;
  std::string extension;  // of the files the rebuilt archive exports to
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditReadsBackTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditReadsBackTest, RebuiltArchiveExportsTheEdit) {
  const EditCase& c = GetParam();
  const forge::ArcLayout v7;
  const ByteVector source = forge::BuildArc(
      {forge::StoredEntryFor(v7, "s", B("TEX\0stored"sv), 0x40000000), Raw("d", "TEX\0deflated"sv)});
  for (const std::string option : {"-i", "-u"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    forge::WriteFile(dir / "in.arc", source);
    ASSERT_EQ(RunTool({"-e", "in.arc", "out"}, dir.Path()).exit_code, 0);
    forge::WriteFile(dir / "out/s.tex", c.edited);
    forge::WriteFile(dir / "out/d.tex", c.edited);

    const RunResult rebuilt = RunTool({option, "in.arc", "out"}, dir.Path());
    ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.out;
    fs::rename(dir / "in.arc.NEW", dir / "again.arc");
    const RunResult again = RunTool({"-e", "again.arc", "again"}, dir.Path());
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_TRUE(SameTree(FilesBelow(ListTree(dir.Path()), "again"),
                         FileTree{{"s." + c.extension, S(c.edited)}, {"d." + c.extension, S(c.edited)}}));
  }
}

INSTANTIATE_TEST_SUITE_P(e2e, EditReadsBackTest,
                         ::testing::Values(EditCase{"Empty", {}, ""}, EditCase{"OneByte", B("a"sv), "a"},
                                           EditCase{"TwoBytes", B("ab"sv), "ab"},
                                           EditCase{"ThreeBytes", B("abc"sv), "abc"},
                                           EditCase{"ZlibHeader", B("x^hello"sv), "x^h"},
                                           EditCase{"ZlibHeaderOnly", B("\x78\x9C"sv), "x_"},
                                           EditCase{"WholeZlibStream", StoredZlib(B("TEX\0abc"sv)), "x__"}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// A rebuild that would read back otherwise is refused before anything is renamed into place.

struct ReadBackCase {
  std::string name;
  std::vector<forge::ArcEntrySpec> entries;
  forge::ArcLayout layout;
  std::string file;  // below out/
  ByteVector edited;
  std::string error;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReadBackCase> ReadBackCases() {
  forge::ArcLayout long_names;
  long_names.entry_size = 144;
  // A 128-byte name field holds "abc", then bytes that an 80-byte reading takes for a packed
  // size of 4, a size of 4 and an offset of 1000: past the end of the source, inside the
  // rebuilt archive once the edit makes it larger.
  std::string name = "abc"s + std::string(65, '\0');
  for (const std::uint32_t field : {4u, 4u, 1000u}) {
    for (int byte = 0; byte < 4; ++byte) name += static_cast<char>((field >> (8 * byte)) & 0xFF);
  }
  const ByteVector content = Bytes("TEX\0"sv, 100, 'a');
  // Bytes that deflate to about as many: the edit makes the archive larger.
  ByteVector noise = B("TEX\0"sv);
  for (std::uint32_t state = 1; noise.size() < 2000;) {
    state = state * 1664525u + 1013904223u;
    noise.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return {
      {"LayoutWouldFlip",
       {forge::EntryFor(long_names, name, B("TEX\0small"sv), 0x40000000)},
       long_names,
       "abc.tex",
       noise,
       "The rebuilt archive would not read back as its source: it reads as ARC version 7, 8-byte header, "
       "80-byte entries"},
      // Stored content that is a zlib stream as long as what it inflates to.
      {"StoredContentReadsAsAStream",
       {forge::StoredEntryFor(forge::ArcLayout{}, "s", B("TEX\0stored"sv), 0x40000000)},
       {},
       "s.tex",
       DeflatedTo(content, content.size()),
       "The rebuilt archive would not read back as its source: entry s"},
  };
}

class ReadBackRefusalTest : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBackRefusalTest, NoNewArchive) {
  const ReadBackCase& c = GetParam();
  for (const std::string option : {"-i", "-u"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const ByteVector source = forge::BuildArc(c.entries, c.layout);
    forge::WriteFile(dir / "in.arc", source);
    ASSERT_EQ(RunTool({"-e", "in.arc", "out"}, dir.Path()).exit_code, 0);
    forge::WriteFile(dir / ("out/" + c.file), c.edited);

    const RunResult rebuilt = RunTool({option, "in.arc", "out"}, dir.Path());
    EXPECT_EQ(rebuilt.exit_code, 1);
    EXPECT_EQ(LinesAfter(rebuilt.out, "ERROR: "), std::vector<std::string>{c.error}) << rebuilt.out;
    EXPECT_FALSE(fs::exists(dir / "in.arc.NEW"));
    EXPECT_TRUE(forge::ReadFile(dir / "in.arc") == source);
    // No temporary file is left beside the archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(e2e, ReadBackRefusalTest, ::testing::ValuesIn(ReadBackCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
