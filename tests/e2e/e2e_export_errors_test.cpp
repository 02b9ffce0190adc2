// Export of damaged or hostile archives: the exact "ERROR: " line, and nothing written
// beyond what was exported before the failure.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

using forge::ArcEntrySpec;
using namespace std::literals;

const std::string kNoMapping = "No mapping for the Unicode character exists in the target multi-byte code page";
const std::string kStreamRead = "Stream read error";

ArcEntrySpec Gmd(std::string name, std::vector<std::string> messages) {
  forge::GmdSpec gmd;
  gmd.messages = std::move(messages);
  return forge::Entry(std::move(name), forge::BuildGmd(gmd));
}

// A GMD with one header field (offset 20..36) overwritten.
ArcEntrySpec GmdWithField(std::string name, std::vector<std::string> messages, int field_offset, std::uint32_t value) {
  forge::GmdSpec layout;
  layout.messages = std::move(messages);
  ByteVector gmd = forge::BuildGmd(layout);
  for (int k = 0; k < 4; ++k)
    gmd[static_cast<std::size_t>(field_offset + k)] = static_cast<std::uint8_t>(value >> (8 * k));
  return forge::Entry(std::move(name), gmd);
}

ByteVector Truncated(ByteVector bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

ByteVector WithLastByteFlipped(ByteVector bytes) {
  bytes.back() ^= 0xFF;
  return bytes;
}

forge::ArcLayout CountField(std::uint16_t count) {
  forge::ArcLayout layout;
  layout.file_count = count;
  return layout;
}

// ---------------------------------------------------------------------------------------
// Archives refused before any entry is exported: no folder is created at all.

struct RejectCase {
  std::string name;
  ByteVector arc;
  std::string after_announcement;  // stdout after "Exporting files from in.arc to out..." and its empty line
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

std::string NotValid() { return Lines({"This is not a valid ARC file. Aborting..."}) + Usage(); }
std::string CountThen(int count, const std::string& error) {
  return Lines({"File Count: " + std::to_string(count), "", "ERROR: " + error});
}

std::vector<RejectCase> RejectCases() {
  const ByteVector two = forge::BuildArc({Raw("first\\a", "TEX\0a"sv), Raw("second\\b", "TEX\0b"sv)});
  const ByteVector after_entry = forge::BuildArc({Raw("a", "TEX\0a"sv)}, CountField(2));
  return {
      // Header: "ARC" 00 | Version 07 00 | FileCount.
      {"EmptyFile", {}, Lines({"ERROR: " + kStreamRead})},
      {"ThreeBytes", B("ARC"sv), Lines({"ERROR: " + kStreamRead})},
      {"MagicOnly", B("ARC\0"sv), Lines({"ERROR: " + kStreamRead})},
      {"HalfVersion", B("ARC\0\x07"sv), Lines({"ERROR: " + kStreamRead})},
      {"NoFileCount", B("ARC\0\x07\x00"sv), Lines({"ERROR: " + kStreamRead})},
      {"HalfFileCount", B("ARC\0\x07\x00\x01"sv), Lines({"ERROR: " + kStreamRead})},
      {"ShortWrongMagic", B("ARCX\x07\x00"sv), NotValid()},
      {"MagicNonZeroFourthByte", B("ARC\x01\x07\x00\x00\x00"sv), NotValid()},
      {"MagicLowerCase", B("arc\0\x07\x00\x00\x00"sv), NotValid()},
      {"MagicShifted", B("\0ARC\x07\x00\x00\x00"sv), NotValid()},
      {"VersionBigEndian", B("ARC\0\x00\x07\x00\x00"sv), NotValid()},
      {"VersionHighByte", B("ARC\0\x07\x01\x00\x00"sv), NotValid()},
      {"VersionNoGameUses", B("ARC\0\x12\x00\x00\x00"sv), NotValid()},
      {"VersionSix", B("ARC\0\x06\x00\x01\x00"sv), NotValid()},
      {"WrongMagicWithTable",
       forge::BuildArc({Raw("a", "TEX\0"sv)},
                       [] {
                         forge::ArcLayout layout;
                         layout.magic = 0x01435241;
                         return layout;
                       }()),
       NotValid()},
      // FileCount stored as 32768 and more is negative.
      {"FileCountMinimum", forge::BuildArc({}, CountField(0x8000)), CountThen(-32768, "Range check error")},
      {"FileCountMinusOne", forge::BuildArc({}, CountField(0xFFFF)), CountThen(-1, "Range check error")},
      {"FileCountNegativeWithEntries", forge::BuildArc({Raw("a", "TEX\0"sv)}, CountField(0xC000)),
       CountThen(-16384, "Range check error")},
      // The table is read whole before any entry is exported.
      {"TableEndsAtSecondEntry", Truncated(two, 8 + 80), CountThen(2, kStreamRead)},
      {"TableEndsInName", Truncated(two, 8 + 80 + 40), CountThen(2, kStreamRead)},
      {"TableEndsBeforeZSize", Truncated(two, 8 + 80 + 68), CountThen(2, kStreamRead)},
      {"TableEndsInZSize", Truncated(two, 8 + 80 + 71), CountThen(2, kStreamRead)},
      {"TableEndsAfterZSize", Truncated(two, 8 + 80 + 72), CountThen(2, kStreamRead)},
      {"TableEndsBeforeOffset", Truncated(two, 8 + 80 + 76), CountThen(2, kStreamRead)},
      {"TableEndsInOffset", Truncated(two, 8 + 80 + 79), CountThen(2, kStreamRead)},
      {"TableEndsInFirstEntry", Truncated(two, 8 + 79), CountThen(2, kStreamRead)},
      {"CountAboveTable", forge::BuildArc({Stored("a", B("zz"sv))}, CountField(2)), CountThen(2, kStreamRead)},
      // The missing second entry's name is read from the first entry's zlib bytes.
      {"CountAboveTableNameInData", after_entry, CountThen(2, kNoMapping)},
      // Names are decoded strictly while the table is read.
      {"NameInvalidByte", forge::BuildArc({Raw("first\\a", "TEX\0"sv), Raw("bad\\\xFF", "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      {"NameCutCharacter", forge::BuildArc({Raw("first\\a", "TEX\0"sv), Raw("bad\\\xC3", "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      {"NameOverlongSlash",
       forge::BuildArc({Raw("first\\a", "TEX\0"sv), Raw("a\xC0\xAF"
                                                        "b",
                                                        "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      {"NameSurrogate", forge::BuildArc({Raw("first\\a", "TEX\0"sv), Raw("\xED\xA0\x80", "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      {"NameAboveUnicode", forge::BuildArc({Raw("first\\a", "TEX\0"sv), Raw("\xF4\x90\x80\x80", "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      {"NameLoneContinuation",
       forge::BuildArc({Raw("\x80"
                            "abc",
                            "TEX\0"sv),
                        Raw("second", "TEX\0"sv)}),
       CountThen(2, kNoMapping)},
      // A full 64-byte field runs on into the bytes after it, here an invalid one.
      {"NameRunsIntoInvalidByte",
       forge::BuildArc({Raw("first\\a", "TEX\0"sv),
                        [] {
                          ArcEntrySpec entry = Raw(std::string(64, 'n'), "TEX\0"sv);
                          entry.type_field = 0x00FFFFFF;
                          return entry;
                        }()}),
       CountThen(2, kNoMapping)},
      // The first entry refused: nothing is created, not even the output folder.
      {"FirstNameLeaves", forge::BuildArc({Raw("..\\x", "TEX\0"sv), Raw("a", "TEX\0"sv)}),
       CountThen(2, "Entry name leaves the output folder: ..\\x")},
      {"FirstNameAbsolute", forge::BuildArc({Raw("/x", "TEX\0"sv)}),
       CountThen(1, "Entry name leaves the output folder: /x")},
      {"FirstDataOutside", forge::BuildArc({Stored("a\\b", forge::Deflate(B("TEX\0"sv)), std::nullopt, 1 << 20)}),
       CountThen(1, kStreamRead)},
  };
}

class ExportRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ExportRejectTest, StopsBeforeCreatingAnything) {
  const RejectCase& c = GetParam();
  TempDir dir;
  MakeTree(dir.Path(), {{"in.arc", S(c.arc)}});

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  EXPECT_TRUE(
      SameText(run.out, Banner() + Lines({"Exporting files from in.arc to out...", ""}) + c.after_announcement));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), (FileTree{{"in.arc", S(c.arc)}})));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportRejectTest, ::testing::ValuesIn(RejectCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// One entry fails after others were exported: their files stay, later entries are not
// exported, and no "Done." follows the error.

struct EntryFailureCase {
  std::string name;
  ArcEntrySpec bad;                   // placed between "first\a" and "after\z"
  std::vector<std::string> bad_lines;  // progress lines the bad entry prints
  std::string error;                   // {DIR}: the working folder
  FileTree bad_files = {};                // what the bad entry leaves, besides the first entry's file
  FileTree before = {};
  std::optional<std::int32_t> offset_from_end = std::nullopt;  // bad entry's Offset, relative to the file's end
};

void PrintTo(const EntryFailureCase& c, std::ostream* os) { *os << c.name; }

ArcEntrySpec WithType(ArcEntrySpec entry, std::uint32_t type_field) {
  entry.type_field = type_field;
  return entry;
}

std::vector<EntryFailureCase> EntryFailureCases() {
  const ByteVector content = B("TEX\0body of the bad entry"sv);
  const ByteVector deflated = forge::Deflate(content);
  const ByteVector stored = StoredZlib(content);
  const FileTree bad_dir = {{"out/bad/", ""}};
  const std::string leaves = "Entry name leaves the output folder: ";
  // A leaving entry whose data could not even be read: the name is refused first.
  auto leaving = [&](std::string name) { return Stored(std::move(name), deflated, std::nullopt, -1); };
  return {
      // Data range outside the file: nothing is created for the entry.
      {"OffsetAtEnd", Stored("bad\\b", deflated, 1), {}, kStreamRead, {}, {}, 0},
      {"RangeOneBytePastEnd", Stored("bad\\b", deflated, 2), {}, kStreamRead, {}, {}, -1},
      {"NegativeOffset", Stored("bad\\b", deflated, 10, -1), {}, kStreamRead},
      {"MinimumOffset", Stored("bad\\b", deflated, 10, INT_MIN), {}, kStreamRead},
      {"MaximumOffsetAndSize", Stored("bad\\b", deflated, INT_MAX, INT_MAX), {}, kStreamRead},
      {"ZSizeBeyondFile", Stored("bad\\b", deflated, INT_MAX, 8), {}, kStreamRead},
      {"RangeEndOverflows", Stored("bad\\b", deflated, 0x7FFFFFF0, 100), {}, kStreamRead},
      // Nothing inflates: the folders are made, then the entry fails. (A packed size of 0 with
      // a size field of 0 is an empty stored entry.)
      {"ZSizeZeroOfContent",
       [&] {
         forge::ArcEntrySpec entry = Stored("bad\\b", deflated, 0);
         entry.size_field = 0x40000000 | 20;
         return entry;
       }(),
       {},
       kStreamRead,
       bad_dir},
      {"ZSizeNegative", Stored("bad\\b", deflated, -1), {}, kStreamRead, bad_dir},
      {"ZSizeMinimum", Stored("bad\\b", deflated, INT_MIN), {}, kStreamRead, bad_dir},
      // Final stored block (01 | LEN 04 00 | NLEN FB FF | "TEX" 00) without the zlib header.
      {"RawDeflateWithoutHeader", Stored("bad\\b", B("\x01\x04\x00\xFB\xFFTEX\0"sv)), {}, kStreamRead, bad_dir},
      // gzip header (1F 8B | deflate | no flags | time | extra flags | OS) and the same block.
      {"GzipData",
       Stored("bad\\b", B("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x01\x04\x00\xFB\xFFTEX\0"sv)),
       {},
       kStreamRead,
       bad_dir},
      {"WrongChecksum", Stored("bad\\b", WithLastByteFlipped(stored)), {}, kStreamRead, bad_dir},
      // A stream that ends before its end is damaged the same way: no file for it.
      {"CutInData", Stored("bad\\b", stored, 2 + 5 + 10), {}, kStreamRead, bad_dir},
      {"CutToFourBytes", Stored("bad\\b", stored, 2 + 5 + 4), {}, kStreamRead, bad_dir},
      {"CutBeforeTrailer", Stored("bad\\b", stored, static_cast<std::int32_t>(stored.size()) - 4), {}, kStreamRead, bad_dir},
      {"CutInTrailer", Stored("bad\\b", stored, static_cast<std::int32_t>(stored.size()) - 1), {}, kStreamRead, bad_dir},
      {"DeflateWithoutTrailer",
       Stored("bad\\b", deflated, static_cast<std::int32_t>(deflated.size()) - 4),
       {},
       kStreamRead,
       bad_dir},
      {"DeflateCutInHalf", Stored("bad\\b", deflated, static_cast<std::int32_t>(deflated.size()) / 2), {}, kStreamRead, bad_dir},
      // zlib header 78 9C, then a final block of the reserved type 3.
      {"ReservedBlockType", Stored("bad\\b", B("\x78\x9C\x07\x00\x00\x00\x00"sv)), {}, kStreamRead, bad_dir},
      // zlib header 78 01, final stored block whose NLEN 00 00 is not LEN's complement.
      {"StoredLengthMismatch", Stored("bad\\b", B("\x78\x01\x01\x04\x00\x00\x00TEX\0"sv)), {}, kStreamRead, bad_dir},
      {"NotZlibAtAll", Stored("bad\\b", B("plain text, not a zlib stream"sv)), {}, kStreamRead, bad_dir},
      {"DeeperFoldersMade",
       Stored("bad\\c\\d\\e", WithLastByteFlipped(stored)),
       {},
       kStreamRead,
       {{"out/bad/c/d/", ""}}},
      // A stream cut before the content's fourth byte is damaged like any other.
      {"StreamCutToThreeBytes", Stored("bad\\b", stored, 2 + 5 + 3), {}, kStreamRead, bad_dir},
      // GMD entries: the line is printed, then the conversion fails and writes no file.
      {"GmdInvalidFirstMessage", Gmd("bad\\b", {"\xFF", "ok"}), {"Exporting out/bad/b.txt"}, kNoMapping, bad_dir},
      {"GmdInvalidLastMessage",
       Gmd("bad\\b", {"ok", "fine", "A\xC3"}),
       {"Exporting out/bad/b.txt"},
       kNoMapping,
       bad_dir},
      {"GmdOverlongMessage", Gmd("bad\\b", {"\xC0\xAF"}), {"Exporting out/bad/b.txt"}, kNoMapping, bad_dir},
      {"GmdInvalidKeepsOldFile",
       Gmd("bad\\b", {"\xFF"}),
       {"Exporting out/bad/b.txt"},
       kNoMapping,
       {{"out/bad/b.txt", "old"}},
       {{"out/bad/b.txt", "old"}}},
      {"GmdMagicOnly", Raw("bad\\b", "GMD\0"sv), {"Exporting out/bad/b.txt"}, kStreamRead, bad_dir},
      {"GmdHeaderCut",
       Raw("bad\\b", "GMD\0"s + std::string(34, '\1')),
       {"Exporting out/bad/b.txt"},
       kStreamRead,
       bad_dir},
      // The string block's place is summed in 32 bits; a place before the start cannot be read.
      {"GmdNameLengthNegative",
       GmdWithField("bad\\b", {"m"}, 36, static_cast<std::uint32_t>(-100)),
       {"Exporting out/bad/b.txt"},
       kStreamRead,
       bad_dir},
      {"GmdNameLengthMaximum",
       GmdWithField("bad\\b", {"m"}, 36, 0x7FFFFFFF),
       {"Exporting out/bad/b.txt"},
       kStreamRead,
       bad_dir},
      {"GmdRecordBlocksWrap",
       GmdWithField("bad\\b", {"m"}, 20, 0x04000000),
       {"Exporting out/bad/b.txt"},
       kStreamRead,
       bad_dir},
      // The zlib header alone: inflates to nothing, without an error.
      {"HeaderOnlyStream", Stored("bad\\b", B("\x78\x9C"sv)), {}, kStreamRead, bad_dir},
      // Names that would leave the folder are refused before their data is read.
      {"ParentFirst", leaving("..\\x"), {}, leaves + "..\\x"},
      {"ParentTwice", leaving("..\\..\\x"), {}, leaves + "..\\..\\x"},
      {"ParentWithSlash", leaving("../x"), {}, leaves + "../x"},
      {"ParentAfterFolder", leaving("a/../../x"), {}, leaves + "a/../../x"},
      {"ParentInsideFolder", leaving("a\\..\\b"), {}, leaves + "a\\..\\b"},
      {"ParentMixedDelimiters", leaving("a/b\\..\\../..\\x"), {}, leaves + "a/b\\..\\../..\\x"},
      {"ParentAlone", leaving(".."), {}, leaves + ".."},
      {"ParentLast", leaving("a\\.."), {}, leaves + "a\\.."},
      {"AbsoluteSlash", leaving("/abs"), {}, leaves + "/abs"},
      {"AbsoluteBackslash", leaving("\\abs"), {}, leaves + "\\abs"},
      {"RootSlash", leaving("/"), {}, leaves + "/"},
      {"RootBackslash", leaving("\\"), {}, leaves + "\\"},
      {"AbsoluteDeep", leaving("\\tmp\\x"), {}, leaves + "\\tmp\\x"},
      // Targets that cannot be written.
      {"FolderIsFile",
       Raw("bad\\b", "TEX\0"sv),
       {"Exporting out/bad/b.tex"},
       "Cannot create file \"{DIR}/out/bad/b.tex\". Not a directory",
       {{"out/bad", "a file"}},
       {{"out/bad", "a file"}}},
      {"GmdFolderIsFile",
       Gmd("bad\\b", {"m"}),
       {"Exporting out/bad/b.txt"},
       "Cannot create file \"{DIR}/out/bad/b.txt\". Not a directory",
       {{"out/bad", "a file"}},
       {{"out/bad", "a file"}}},
      {"UpperFolderIsFile",
       Raw("bad\\c\\d", "TEX\0"sv),
       {"Exporting out/bad/c/d.tex"},
       "Cannot create file \"{DIR}/out/bad/c/d.tex\". Not a directory",
       {{"out/bad", "a file"}},
       {{"out/bad", "a file"}}},
      {"TargetIsFolder",
       Raw("bad\\b", "TEX\0"sv),
       {"Exporting out/bad/b.tex"},
       "Cannot create file \"{DIR}/out/bad/b.tex\". Is a directory",
       {{"out/bad/b.tex/", ""}},
       {{"out/bad/b.tex/", ""}}},
      {"GmdTargetIsFolder",
       Gmd("bad\\b", {"m"}),
       {"Exporting out/bad/b.txt"},
       "Cannot create file \"{DIR}/out/bad/b.txt\". Is a directory",
       {{"out/bad/b.txt/", ""}},
       {{"out/bad/b.txt/", ""}}},
      {"RunOnNameTargetIsFolder",
       WithType(Raw(std::string(64, 'n'), "TEX\0"sv), 0x005A5A5A),
       {"Exporting out/" + std::string(64, 'n') + "ZZZ.tex"},
       "Cannot create file \"{DIR}/out/" + std::string(64, 'n') + "ZZZ.tex\". Is a directory",
       {{"out/" + std::string(64, 'n') + "ZZZ.tex/", ""}},
       {{"out/" + std::string(64, 'n') + "ZZZ.tex/", ""}}},
  };
}

class ExportEntryFailureTest : public ::testing::TestWithParam<EntryFailureCase> {};

TEST_P(ExportEntryFailureTest, KeepsEarlierFilesAndStops) {
  const EntryFailureCase& c = GetParam();
  TempDir dir;
  std::vector<ArcEntrySpec> entries = {Raw("first\\a", "TEX\0first"sv), c.bad, Raw("after\\z", "TEX\0after"sv)};
  if (c.offset_from_end) {
    const auto size = static_cast<std::int32_t>(forge::BuildArc(entries).size());
    entries[1].offset = size + *c.offset_from_end;
  }
  const ByteVector arc = forge::BuildArc(entries);
  MakeTree(dir.Path(), Merged(c.before, {{"in.arc", S(arc)}}));

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  std::vector<std::string> progress = {"Exporting out/first/a.tex"};
  progress.insert(progress.end(), c.bad_lines.begin(), c.bad_lines.end());
  EXPECT_TRUE(SameText(run.out, FailedExportOutput("in.arc", "out", 3, progress, WithDir(c.error, dir.Path()))));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
  const FileTree expected = Merged(c.bad_files, {{"in.arc", S(arc)}, {"out/first/a.tex", "TEX\0first"s}});
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(expected)));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportEntryFailureTest, ::testing::ValuesIn(EntryFailureCases()),
                         [](const auto& info) { return info.param.name; });

// The output folder itself is a file: the first entry already fails.
TEST(e2eExportOutputFolder, OutputFolderIsFile) {
  TempDir dir;
  const ByteVector arc = forge::BuildArc({Raw("x", "TEX\0"sv), Raw("y", "TEX\0"sv)});
  MakeTree(dir.Path(), {{"in.arc", S(arc)}, {"out", "a file"}});

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  EXPECT_TRUE(
      SameText(run.out, FailedExportOutput("in.arc", "out", 2, {"Exporting out/x.tex"},
                                           "Cannot create file \"" + dir.Path() + "/out/x.tex\". Not a directory")));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), (FileTree{{"in.arc", S(arc)}, {"out", "a file"}})));
}

// ---------------------------------------------------------------------------------------
// zlib streams followed by other bytes within the packed size: no error, the content up to
// the stream's end is exported. (A stream that ends early is damaged: see above.)

struct ToleranceCase {
  std::string name;
  ByteVector stored;
  std::int32_t zsize;
  ByteVector exported;
};

void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << c.name; }

std::vector<ToleranceCase> ToleranceCases() {
  const ByteVector content = B("TEX\0stored block content, long enough to cut in the middle"sv);
  const ByteVector stored = StoredZlib(content);
  const auto stored_size = static_cast<std::int32_t>(stored.size());
  const ByteVector deflated = forge::Deflate(content);
  ByteVector with_junk = deflated;
  for (char c : "JUNK after the stream"sv) with_junk.push_back(static_cast<std::uint8_t>(c));
  return {
      {"JunkAfterStream", with_junk, static_cast<std::int32_t>(with_junk.size()), content},
      {"ZerosAfterStream",
       [&] {
         ByteVector padded = stored;
         padded.resize(padded.size() + 100, 0);
         return padded;
       }(),
       stored_size + 100, content},
  };
}

class ExportToleranceTest : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(ExportToleranceTest, ExportsWhatInflated) {
  const ToleranceCase& c = GetParam();
  TempDir dir;
  const ByteVector arc = forge::BuildArc({Stored("x", c.stored, c.zsize), Raw("y", "TEX\0y"sv)});
  MakeTree(dir.Path(), {{"in.arc", S(arc)}});

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", 2, {"Exporting out/x.tex", "Exporting out/y.tex"})));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      SameTree(ListTree(dir.Path()),
               (FileTree{{"in.arc", S(arc)}, {"out/", ""}, {"out/x.tex", S(c.exported)}, {"out/y.tex", "TEX\0y"s}})));
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportToleranceTest, ::testing::ValuesIn(ToleranceCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
