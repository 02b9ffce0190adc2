// GMD to message text: string block location, one line per message, failures.
#include "gmd.h"
#include "message_text_file.h"

#include <gtest/gtest.h>

#include "archive_forge.h"
#include "error.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

const std::string kBom = "\xEF\xBB\xBF";

struct ExportResult {
  std::string text;  // empty when no file was written
  bool written = false;
  std::string error;
};

ExportResult Export(const ByteVector& gmd) {
  testing::TempDir temp;
  const MemorySource entry(gmd);
  ExportResult result;
  try {
    // As export converts on a worker, then writes: nothing is written for a message that is
    // not UTF-8.
    WriteMessageText(temp / "m.txt", BuildMessageText(entry));
  } catch (const Error& error) {
    result.error = error.what();
  }
  if (std::filesystem::exists(temp / "m.txt")) {
    const ByteVector bytes = forge::ReadFile(temp / "m.txt");
    result.text.assign(bytes.begin(), bytes.end());
    result.written = true;
  }
  return result;
}

TEST(ExportGmd, MessagesBecomeLines) {
  struct Case {
    const char* name;
    forge::GmdSpec gmd_shape;
    std::string expected;
  };
  forge::GmdSpec with_records;
  with_records.messages = {"one", "two"};
  with_records.record_count = 2;
  with_records.record_data_size = 13;
  forge::GmdSpec negative_records;
  negative_records.messages = {"x"};
  negative_records.record_count = -1;
  negative_records.record_data_size = 999;  // ignored without records
  forge::GmdSpec breaks;
  breaks.messages = {"a\r\nb", "c\nd", "e\rf", "g\n\rh", "already</n>tagged\r\nand broken", "", "\xE6\x97\xA5\xE6\x9C\xAC"};
  forge::GmdSpec no_strings;
  forge::GmdSpec counted_past_the_data;
  counted_past_the_data.messages = {"only"};
  counted_past_the_data.string_count = 4;
  forge::GmdSpec negative_count;
  negative_count.messages = {"hidden"};
  negative_count.string_count = -3;
  forge::GmdSpec fewer_counted;
  fewer_counted.messages = {"first", "second", "third"};
  fewer_counted.string_count = 2;

  const Case cases[] = {
      {"with records", with_records, kBom + "one\r\ntwo\r\n"},
      {"negative record count", negative_records, kBom + "x\r\n"},
      {"line breaks", breaks, kBom + "a</n>b\r\nc</n>d\r\nef\r\ng</n>h\r\nalready</n>tagged</n>and broken\r\n\r\n\xE6\x97\xA5\xE6\x9C\xAC\r\n"},
      {"no strings", no_strings, kBom},
      {"count past the data", counted_past_the_data, kBom + "only\r\n\r\n\r\n\r\n"},
      {"negative count", negative_count, kBom},
      {"bytes after the last counted string", fewer_counted, kBom + "first\r\nsecond\r\n"},
  };
  for (const Case& c : cases) {
    const ExportResult r = Export(forge::BuildGmd(c.gmd_shape));
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
}

TEST(ExportGmd, Failures) {
  forge::GmdSpec bad;
  bad.messages = {"fine", "bro\xFFken"};
  ByteVector short_gmd = forge::BuildGmd(forge::GmdSpec{});
  short_gmd.resize(39);
  // NameLength of -50 puts the string block 9 bytes before the start of the data.
  ByteVector backwards = forge::BuildGmd(forge::GmdSpec{});
  backwards[36] = 0xCE;
  backwards[37] = backwards[38] = backwards[39] = 0xFF;
  backwards[24] = 1;  // one string
  const struct {
    const char* name;
    ByteVector gmd;
    std::string error;
  } cases[] = {
      {"message not UTF-8", forge::BuildGmd(bad), "No mapping for the Unicode character exists in the target multi-byte code page"},
      {"shorter than the header", short_gmd, "Stream read error"},
      {"string block before the start", backwards, "Stream read error"},
  };
  for (const auto& c : cases) {
    const ExportResult r = Export(c.gmd);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_FALSE(r.written) << c.name;
    }
  }
}

TEST(ExportGmd, HugeCountOfMissingStringsIsWrittenWithoutHoldingIt) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = {"a"};
  gmd_shape.string_count = 200000;
  const ExportResult r = Export(forge::BuildGmd(gmd_shape));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.text.size(), kBom.size() + 3 + 2 * (200000 - 1));
  EXPECT_EQ(r.text.substr(0, 8), kBom + "a\r\n\r\n");
}

// Fuzzer finding (fuzz_gmd_export, fuzz_gmd_import): a name length 8 short of the largest int
// overflowed the sum that places the string block. The block lies past the data: export gives
// its one message as an empty line, and import finds no front part that long to copy.
TEST(ExportGmd, NameLengthNearTheLargestInt) {
  ByteVector gmd = forge::BuildGmd(forge::GmdSpec{});
  gmd[24] = 1;  // one string
  gmd[36] = 0xF8;
  gmd[37] = gmd[38] = 0xFF;
  gmd[39] = 0x7F;
  const ExportResult r = Export(gmd);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.text, kBom + "\r\n");

  testing::TempDir temp;
  forge::WriteFile(temp / "m.txt", forge::ToBytes(r.text));
  const MemorySource source(gmd);
  MemoryStream target;
  std::string error;
  try {
    ImportGMD(source, target, temp / "m.txt");
  } catch (const Error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Stream read error");
}

TEST(ExportGmd, UnwritableTextFile) {
  testing::TempDir temp;
  const ByteVector gmd = forge::BuildGmd(forge::GmdSpec{});
  const MemorySource entry(gmd);
  std::filesystem::create_directories(temp / "m.txt");
  try {
    WriteMessageText(temp / "m.txt", BuildMessageText(entry));
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + (temp / "m.txt") + "\". Is a directory");
  }
}

}  // namespace
}  // namespace zarc
