// Reading the ARC header and entry table.
#include "arc_table.h"

#include <gtest/gtest.h>

#include "archive_forge.h"
#include "error.h"
#include "operation.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

struct TableResult {
  bool valid = false;
  std::vector<std::string> names;
  std::vector<std::size_t> name_lengths;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes_offsets;
  std::vector<std::string> lines;
  std::string error;
  std::size_t head_size = 0;
};

TableResult ReadTable(const ByteVector& bytes) {
  const MemorySource archive(bytes);
  testing::CaptureConsole console;
  TableResult result;
  try {
    // The program's opening: its announcement and empty line are left out of lines.
    auto table = OpenArchive(archive, "", std::nullopt, console);
    result.valid = table.has_value();
    if (table) {
      const auto* files = &table->files;
      result.head_size = table->head.size();
      for (const TZFiles& f : *files) {
        // Copies only short names: a hostile table's names overlap and can be huge.
        if (files->size() < 100) result.names.emplace_back(f.Name);
        result.name_lengths.push_back(f.Name.size());
        result.sizes_offsets.emplace_back(f.ZSize, f.Offset);
      }
    }
  } catch (const Error& error) {
    result.error = error.what();
  }
  result.lines = console.lines;
  if (result.lines.size() >= 2) result.lines.erase(result.lines.begin(), result.lines.begin() + 2);
  return result;
}

ByteVector Header(std::uint32_t magic, std::uint16_t version, std::uint16_t count) {
  ByteVector out;
  forge::PutLe32(out, magic);
  forge::PutLe16(out, version);
  forge::PutLe16(out, count);
  return out;
}

ByteVector RawEntry(std::string_view name64, std::int32_t zsize, std::int32_t offset) {
  ByteVector out(name64.begin(), name64.end());
  out.resize(64, 0);
  forge::PutLe32(out, 0xAAAAAAAA);  // type, not read
  forge::PutLe32(out, static_cast<std::uint32_t>(zsize));
  forge::PutLe32(out, 0xBBBBBBBB);  // size, not read
  forge::PutLe32(out, static_cast<std::uint32_t>(offset));
  return out;
}

ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kNoMapping = "No mapping for the Unicode character exists in the target multi-byte code page";

// What follows the announcement for a file whose header is none of an ARC archive.
const std::vector<std::string> kNotValid = {"This is not a valid ARC file. Aborting...",
                                            "",
                                            "Usage: [option] <File.arc> <OutputFolder>",
                                            "Options: -e = Export Files",
                                            "         -i = Import Files",
                                            "         -h = This Help",
                                            ""};

TEST(ArcTable, HeaderChecks) {
  struct Case {
    const char* name;
    ByteVector bytes;
    bool valid;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {"empty table", Header(0x00435241, 7, 0), true, {"File Count: 0", ""}, ""},
      {"ARC and a non-zero byte", Header(0x01435241, 7, 0), false, kNotValid, ""},
      {"version stored big-endian", Header(0x00435241, 0x0700, 0), false, kNotValid, ""},
      {"version 0x12, which no game uses", Header(0x00435241, 0x12, 0), false, kNotValid, ""},
      {"negative count", Header(0x00435241, 7, 0x8000), false, {"File Count: -32768", ""}, "Range check error"},
      {"count 65535", Header(0x00435241, 7, 0xFFFF), false, {"File Count: -1", ""}, "Range check error"},
      {"no count", {0x41, 0x52, 0x43, 0x00, 0x07, 0x00}, false, {}, "Stream read error"},
      {"three bytes", {0x41, 0x52, 0x43}, false, {}, "Stream read error"},
      {"12-byte header cut short",
       {0x41, 0x52, 0x43, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       false,
       {"Layout: ARC version 0x10, 12-byte header, 80-byte entries", "File Count: 0", ""},
       "Stream read error"},
      {"empty file", {}, false, {}, "Stream read error"},
      {"table cut short", Concat({Header(0x00435241, 7, 2), RawEntry("a", 1, 2)}), false, {"File Count: 2", ""}, "Stream read error"},
      {"entry cut before its offset", Concat({Header(0x00435241, 7, 1), ByteVector(72, 'a')}), false, {"File Count: 1", ""}, "Stream read error"},
      {"bad name", Concat({Header(0x00435241, 7, 1), RawEntry("\xC3(", 1, 2)}), false, {"File Count: 1", ""}, kNoMapping},
  };
  for (const Case& c : cases) {
    const TableResult r = ReadTable(c.bytes);
    EXPECT_EQ(r.valid, c.valid) << c.name;
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(ArcTable, EntriesAndNames) {
  const ByteVector bytes = Concat({Header(0x00435241, 7, 3), RawEntry("ui\\menu", 10, 248),
                               RawEntry("caf\xC3\xA9", -5, -1), RawEntry("", 0, 0x7FFFFFFF), ByteVector{9, 9}});
  const TableResult r = ReadTable(bytes);
  ASSERT_TRUE(r.valid) << r.error;
  EXPECT_EQ(r.names, (std::vector<std::string>{"ui\\menu", "caf\xC3\xA9", ""}));
  EXPECT_EQ(r.sizes_offsets, (std::vector<std::pair<std::int32_t, std::int32_t>>{{10, 248}, {-5, -1}, {0, 0x7FFFFFFF}}));
  EXPECT_EQ(r.head_size, 8u + 80 * 3) << "only the table is read";
}

TEST(ArcTable, NamesRunPastTheirFieldToTheNextZero) {
  // A 64-byte name without a zero runs into the type field and stops at its zero byte.
  ByteVector entry = RawEntry(std::string(64, 'n'), 1, 2);
  entry[64] = 'X';
  entry[65] = 0;
  const TableResult r = ReadTable(Concat({Header(0x00435241, 7, 1), entry}));
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.names[0], std::string(64, 'n') + "X");

  // A table whose bytes hold no zero at all: every name runs to the end of the file.
  ByteVector table = Header(0x00435241, 7, 3);
  table.resize(8 + 80 * 3 + 5, 'q');
  const TableResult all = ReadTable(table);
  ASSERT_TRUE(all.valid) << all.error;
  EXPECT_EQ(all.names[2].size(), 85u);
  EXPECT_EQ(all.names[0].size(), 245u);
}

TEST(ArcTable, NameStartingInsideAnEarlierNamesCharacterIsNotUtf8) {
  // Name 0 runs on through name 1's field; name 1 begins on the continuation byte of a
  // character that started in name 0's field.
  ByteVector table = Header(0x00435241, 7, 2);
  ByteVector entry0(80, 'a');
  entry0[79] = 0xC3;
  ByteVector entry1(80, 'b');
  entry1[0] = 0xA9;
  table = Concat({table, entry0, entry1, ByteVector{0}});
  const TableResult r = ReadTable(table);
  EXPECT_EQ(r.error, kNoMapping);
}

TEST(ArcTable, LargestCountWithoutZeroBytesStaysFast) {
  // 32,767 names all running to the end of the file would be quadratic if each were scanned.
  ByteVector table = Header(0x00435241, 7, 0x7FFF);
  table.resize(8 + 80 * 0x7FFF, 'z');
  const TableResult r = ReadTable(table);
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.name_lengths.size(), 0x7FFFu);
  EXPECT_EQ(r.name_lengths.front(), 80u * 0x7FFF);
  EXPECT_EQ(r.name_lengths.back(), 80u);
}

}  // namespace
}  // namespace zarc
