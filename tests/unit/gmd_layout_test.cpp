// Every GMD layout: told from its bytes, read as the same lines as the 64-bit layout, rebuilt
// in its own layout, and refused by name where its strings cannot be found for sure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_forge.h"
#include "entry_file.h"
#include "error.h"
#include "gmd.h"
#include "message_text_file.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;
using forge::GmdFormat;
using forge::GmdSpec;

// Shorthands for the two byte orders that the expected layouts below are written with.
constexpr TByteOrder kLittle = TByteOrder::boLittleEndian;
constexpr TByteOrder kBig = TByteOrder::boBigEndian;

// Five messages: one holding a CRLF break, one empty, one with multi-byte UTF-8. The count of five
// matters: DetectedFromTheirBytes counts one string past it, and NotUnderstoodStopsWithTheFileName
// counts 9 against it.
const std::vector<std::string> kMessages = {"Start", "Two\r\nlines", "", "\xC3\xA9t\xC3\xA9 tag", "last"};

// One way of storing the same messages.
struct Shape {
  // Used only to label failing expectations.
  std::string name;
  GmdFormat format;
  bool big_endian;
  // -1 stores the messages plain; 0 or 1 is passed on as the forge's xor_key_pair.
  int key_pair;
};

// Every layout the forge writes, in both byte orders, plain and under each key pair. The
// little-endian 64-bit layout is read as it always was, without looking for encryption.
std::vector<Shape> AllShapes() {
  // The five layouts, each named for failure messages.
  const struct {
    const char* name;
    GmdFormat format;
  } formats[] = {
      {"64-bit", GmdFormat::k64Bit},
      {"32-bit", GmdFormat::k32Bit},
      {"8-byte entries", GmdFormat::kShortEntries},
      {"short header", GmdFormat::kShortHeader},
      {"short header without entries", GmdFormat::kShortHeaderBare},
  };
  std::vector<Shape> shapes;
  for (const auto& f : formats) {
    for (const bool big_endian : {false, true}) {
      for (const int key_pair : {-1, 0, 1}) {
        // Leaves out the little-endian 64-bit layout under a key, since that layout is read
        // without looking for encryption. So 5 formats × 2 byte orders × 3 key choices = 30, less
        // these 2, gives 28 shapes.
        if (f.format == GmdFormat::k64Bit && !big_endian && key_pair >= 0) continue;
        std::string name = std::string(f.name) + (big_endian ? ", big-endian" : "");
        if (key_pair >= 0) name += ", key pair " + std::to_string(key_pair);
        shapes.push_back({name, f.format, big_endian, key_pair});
      }
    }
  }
  return shapes;
}

// Name, record count and record data size are fixed, so two shapes differ only in format, byte
// order and key pair. The messages are taken by value and moved in.
GmdSpec ShapeOf(const Shape& shape, std::vector<std::string> messages) {
  GmdSpec gmd_shape;
  gmd_shape.name = "talk";
  gmd_shape.messages = std::move(messages);
  gmd_shape.record_count = 3;
  gmd_shape.record_data_size = 24;
  gmd_shape.format = shape.format;
  gmd_shape.big_endian = shape.big_endian;
  gmd_shape.xor_key_pair = shape.key_pair;
  return gmd_shape;
}

// The same messages in the layout whose reading the tool always had.
GmdSpec Reference(std::vector<std::string> messages) {
  // The plain little-endian 64-bit file whose export every other shape is compared against.
  return ShapeOf({"", GmdFormat::k64Bit, false, -1}, std::move(messages));
}

// written records whether a text file exists after the attempt, even when an error was caught.
struct ExportResult {
  std::string text;
  bool written = false;
  std::string error;
};

// Builds the message text from the GMD bytes, then writes it to a scratch folder, and reads back
// whatever file is there.
ExportResult Export(const ByteVector& gmd) {
  testing::TempDir temp;
  const MemorySource entry(gmd);
  ExportResult result;
  try {
    WriteMessageText(temp / "m.txt", BuildMessageText(entry));
  } catch (const Error& error) {
    result.error = std::string(error.what());
    const std::string path = temp / "m.txt";
    if (result.error.ends_with(path)) result.error.replace(result.error.size() - path.size(), path.size(), "<file>");
  }
  if (std::filesystem::exists(temp / "m.txt")) {
    const ByteVector bytes = forge::ReadFile(temp / "m.txt");
    result.text.assign(bytes.begin(), bytes.end());
    result.written = true;
  }
  return result;
}

struct ImportResult {
  ByteVector gmd;
  std::string error;
};

// Writes the text to a scratch file and rebuilds the GMD from the stored bytes into a memory
// stream. The bytes held by the stream are returned even after an error, so a test can see that
// nothing was built.
ImportResult Import(const ByteVector& stored, const std::string& text) {
  testing::TempDir temp;
  forge::WriteFile(temp / "m.txt", forge::ToBytes(text));
  const MemorySource source(stored);
  MemoryStream target;
  ImportResult r;
  try {
    const std::int32_t size = ImportGMD(source, target, temp / "m.txt");
    // The size ImportGMD reports must match what it wrote.
    EXPECT_EQ(size, target.Size());
  } catch (const Error& error) {
    r.error = std::string(error.what());
    const std::string path = temp / "m.txt";
    if (r.error.ends_with(path)) r.error.replace(r.error.size() - path.size(), path.size(), "<file>");
  }
  r.gmd = target.Bytes();
  return r;
}

// Every one of the 28 shapes must export to exactly the reference's text, byte for byte.
TEST(GmdLayouts, EachExportsTheLinesOfThe64BitLayout) {
  const ExportResult reference = Export(forge::BuildGmd(Reference(kMessages)));
  ASSERT_EQ(reference.error, "");
  for (const Shape& shape : AllShapes()) {
    const ExportResult r = Export(forge::BuildGmd(ShapeOf(shape, kMessages)));
    EXPECT_EQ(r.error, "") << shape.name;
    EXPECT_EQ(r.text, reference.text) << shape.name;
  }
}

// Exporting and then importing the unchanged text must reproduce the stored bytes exactly, byte
// order and key pair included.
TEST(GmdLayouts, UneditedImportGivesBackTheBytes) {
  for (const Shape& shape : AllShapes()) {
    const ByteVector gmd = forge::BuildGmd(ShapeOf(shape, kMessages));
    const ExportResult text = Export(gmd);
    ASSERT_EQ(text.error, "") << shape.name;
    const ImportResult r = Import(gmd, text.text);
    EXPECT_EQ(r.error, "") << shape.name;
    EXPECT_EQ(r.gmd, gmd) << shape.name;
  }
}

// The new messages go in the source's layout: its byte order, its string block size field,
// its key pair; and export reads them back as the 64-bit layout's lines.
TEST(GmdLayouts, EditedLinesAreRebuiltInTheirLayout) {
  // Each text starts with a UTF-8 BOM and ends its lines with CRLF. A lowercase "</n>" becomes a
  // CRLF inside a message, while "</N>" stays as written. The "tags" text has no final CRLF, and
  // the last text has seven CRLFs for five messages: the surplus empty lines after the last
  // message are accepted.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } edits[] = {
      {"longer", "\xEF\xBB\xBFStart the long journey now\r\nTwo more</n>lines here\r\nx\r\n\xC3\xA9\r\nlast of all\r\n",
       {"Start the long journey now", "Two more\r\nlines here", "x", "\xC3\xA9", "last of all"}},
      {"shorter", "\xEF\xBB\xBFS\r\nT\r\n\r\n\xC3\xA9\r\nl\r\n", {"S", "T", "", "\xC3\xA9", "l"}},
      {"tags", "\xEF\xBB\xBF</n>a</n>\r\nb</n></n>c\r\n</n>\r\nd</N>\r\ne",
       {"\r\na\r\n", "b\r\n\r\nc", "\r\n", "d</N>", "e"}},
      {"empty lines, more of them after the last", "\xEF\xBB\xBF\r\n\r\n\r\n\r\n\r\n\r\n\r\n", {"", "", "", "", ""}},
  };
  for (const Shape& shape : AllShapes()) {
    const ByteVector stored = forge::BuildGmd(ShapeOf(shape, kMessages));
    for (const auto& edit : edits) {
      const std::string name = shape.name + ": " + edit.name;
      const ImportResult r = Import(stored, edit.text);
      EXPECT_EQ(r.error, "") << name;
      // The rebuilt bytes must be what the forge writes for the same shape holding the edited
      // messages.
      EXPECT_EQ(r.gmd, forge::BuildGmd(ShapeOf(shape, edit.messages))) << name;
      // The rebuilt file must also export the same lines as the reference layout holding the
      // edited messages.
      EXPECT_EQ(Export(r.gmd).text, Export(forge::BuildGmd(Reference(edit.messages))).text) << name;
    }
  }
}

// Builds an expected layout; key_pair -1 means no encryption.
GmdLayout Layout(TByteOrder order, std::int32_t version, std::size_t header_size, GmdLabelEntries entries, bool checked,
                 int key_pair = -1) {
  GmdLayout layout;
  layout.byte_order = order;
  layout.version = version;
  layout.header_size = header_size;
  layout.label_entries = entries;
  layout.checked = checked;
  layout.key_pair = key_pair;
  return layout;
}

// Flattens a detected layout to one string, so a mismatch shows every field; nullopt gives "not
// understood". label_entries is printed as its integer value.
std::string Describe(const std::optional<GmdLayout>& layout) {
  if (!layout) return "not understood";
  return std::string(layout->byte_order == kBig ? "big" : "little") + " v" + std::to_string(layout->version) + " header " +
         std::to_string(layout->header_size) + " entries " + std::to_string(static_cast<int>(layout->label_entries)) +
         (layout->checked ? " checked" : " as before") + " key " + std::to_string(layout->key_pair);
}

// With no records the record data size is 0 as well, so "no labels" files carry no record bytes.
GmdSpec ShapeWith(GmdFormat format, std::int32_t records = 3, bool big_endian = false, int key_pair = -1) {
  GmdSpec gmd_shape = ShapeOf({"", format, big_endian, key_pair}, kMessages);
  gmd_shape.record_count = records;
  gmd_shape.record_data_size = records > 0 ? 24 : 0;
  return gmd_shape;
}

ByteVector Build(GmdSpec gmd_shape) { return forge::BuildGmd(gmd_shape); }

// Drops the last `by` bytes; `by` must not exceed the size.
ByteVector Cut(ByteVector bytes, std::size_t by) {
  bytes.resize(bytes.size() - by);
  return bytes;
}

// One trailing zero byte, to test files longer than their fields account for.
ByteVector Grown(ByteVector bytes) {
  bytes.push_back(0);
  return bytes;
}

TEST(GmdLayouts, DetectedFromTheirBytes) {
  using E = GmdLabelEntries;
  // A version one above the 64-bit layout's 0x010302. It is still read as the wide layout: as
  // before when little-endian, checked when big-endian.
  GmdSpec unknown_version = ShapeWith(GmdFormat::k64Bit);
  unknown_version.version = 0x00010303;
  GmdSpec unknown_version_big = unknown_version;
  unknown_version_big.big_endian = true;
  // Six strings counted against five held.
  GmdSpec counted_past_the_strings = ShapeWith(GmdFormat::kShortEntries);
  counted_past_the_strings.string_count = static_cast<std::int32_t>(kMessages.size()) + 1;
  GmdSpec negative_count = ShapeWith(GmdFormat::kShortHeader);
  negative_count.string_count = -1;
  // A valid 32-bit file with its last byte replaced, expected to be refused rather than read.
  ByteVector no_known_key = Build(ShapeWith(GmdFormat::k32Bit));
  no_known_key.back() = 'x';
  // 30 bytes is shorter than even the 32-byte short header, so detection throws instead of
  // returning nullopt.
  ByteVector header_cut = Build(ShapeWith(GmdFormat::kShortHeader));
  header_cut.resize(30);

  const struct {
    const char* name;
    ByteVector gmd;
    std::optional<GmdLayout> expected;
    // Empty means detection must return without throwing.
    std::string error = "";
  } cases[] = {
      {"64-bit", Build(ShapeWith(GmdFormat::k64Bit)), Layout(kLittle, 0x010302, 40, E::kWide, false)},
      {"32-bit", Build(ShapeWith(GmdFormat::k32Bit)), Layout(kLittle, 0x010302, 40, E::kNarrow, true)},
      {"8-byte entries", Build(ShapeWith(GmdFormat::kShortEntries)), Layout(kLittle, 0x010201, 40, E::kShort, true)},
      {"short header", Build(ShapeWith(GmdFormat::kShortHeader)), Layout(kLittle, 0x010101, 32, E::kShort, true)},
      {"short header without entries", Build(ShapeWith(GmdFormat::kShortHeaderBare)),
       Layout(kLittle, 0x010101, 32, E::kNone, true)},
      // Without labels the 64- and 32-bit layouts are one: read as always.
      {"no labels fits 64- and 32-bit", Build(ShapeWith(GmdFormat::k32Bit, 0)), Layout(kLittle, 0x010302, 40, E::kWide, false)},
      {"no labels, 8-byte entries", Build(ShapeWith(GmdFormat::kShortEntries, 0)),
       Layout(kLittle, 0x010201, 40, E::kShort, true)},
      {"no labels fits the short header with and without entries", Build(ShapeWith(GmdFormat::kShortHeader, 0)),
       Layout(kLittle, 0x010101, 32, E::kNone, true)},
      {"big-endian 64-bit", Build(ShapeWith(GmdFormat::k64Bit, 3, true)), Layout(kBig, 0x010302, 40, E::kWide, true)},
      {"big-endian 32-bit", Build(ShapeWith(GmdFormat::k32Bit, 3, true)), Layout(kBig, 0x010302, 40, E::kNarrow, true)},
      {"big-endian 8-byte entries", Build(ShapeWith(GmdFormat::kShortEntries, 3, true)),
       Layout(kBig, 0x010201, 40, E::kShort, true)},
      {"encrypted, first pair", Build(ShapeWith(GmdFormat::k32Bit, 3, false, 0)),
       Layout(kLittle, 0x010302, 40, E::kNarrow, true, 0)},
      {"encrypted, second pair", Build(ShapeWith(GmdFormat::kShortEntries, 3, false, 1)),
       Layout(kLittle, 0x010201, 40, E::kShort, true, 1)},
      {"big-endian encrypted short header", Build(ShapeWith(GmdFormat::kShortHeader, 3, true, 1)),
       Layout(kBig, 0x010101, 32, E::kShort, true, 1)},
      {"unknown version", Build(unknown_version), Layout(kLittle, 0x010303, 40, E::kWide, false)},
      {"unknown version, big-endian", Build(unknown_version_big), Layout(kBig, 0x010303, 40, E::kWide, true)},
      // Cut short or grown: the 64-bit layout is read as always; any other is not understood.
      {"64-bit cut short", Cut(Build(ShapeWith(GmdFormat::k64Bit)), 1), Layout(kLittle, 0x010302, 40, E::kWide, false)},
      {"32-bit cut short", Cut(Build(ShapeWith(GmdFormat::k32Bit)), 1), std::nullopt},
      {"32-bit with a byte more", Grown(Build(ShapeWith(GmdFormat::k32Bit))), std::nullopt},
      {"8-byte entries cut short", Cut(Build(ShapeWith(GmdFormat::kShortEntries)), 1), std::nullopt},
      {"short header cut short", Cut(Build(ShapeWith(GmdFormat::kShortHeader)), 1), std::nullopt},
      {"short header without entries cut short", Cut(Build(ShapeWith(GmdFormat::kShortHeaderBare)), 1), std::nullopt},
      {"big-endian 64-bit cut short", Cut(Build(ShapeWith(GmdFormat::k64Bit, 3, true)), 1), std::nullopt},
      {"encrypted cut short", Cut(Build(ShapeWith(GmdFormat::k32Bit, 3, false, 0)), 1), std::nullopt},
      {"more strings counted than held", Build(counted_past_the_strings), std::nullopt},
      {"negative string count", Build(negative_count), std::nullopt},
      {"encrypted under no known key", no_known_key, std::nullopt},
      {"short header cut inside the header", header_cut, std::nullopt, "Stream read error"},
  };
  // A case passes when detection returns the expected layout and no error was expected, or when it
  // throws exactly the expected message.
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(Describe(DetectGmdLayout(c.gmd)), Describe(c.expected)) << c.name;
      EXPECT_EQ(c.error, "") << c.name;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
  }
}

// Export writes no file and names it; import names the text file and builds nothing.
TEST(GmdLayouts, NotUnderstoodStopsWithTheFileName) {
  // A big-endian bare short header counting 9 strings against 5 messages.
  GmdSpec counted_past_the_strings = ShapeWith(GmdFormat::kShortHeaderBare, 3, true);
  counted_past_the_strings.string_count = 9;
  const struct {
    const char* name;
    ByteVector gmd;
  } cases[] = {
      {"32-bit cut short", Cut(Build(ShapeWith(GmdFormat::k32Bit)), 3)},
      {"8-byte entries grown", Grown(Build(ShapeWith(GmdFormat::kShortEntries)))},
      {"encrypted cut short", Cut(Build(ShapeWith(GmdFormat::kShortEntries, 3, false, 1)), 2)},
      {"big-endian, more strings counted than held", Build(counted_past_the_strings)},
  };
  const std::string error = "The message file's layout is not understood: <file>";
  for (const auto& c : cases) {
    const ExportResult exported = Export(c.gmd);
    EXPECT_EQ(exported.error, error) << c.name;
    EXPECT_FALSE(exported.written) << c.name;
    // Five lines that are never used, since the layout check refuses the file first.
    const ImportResult imported = Import(c.gmd, "\xEF\xBB\xBF" "a\r\nb\r\nc\r\nd\r\ne\r\n");
    EXPECT_EQ(imported.error, error) << c.name;
    // The memory stream must stay empty: nothing is built.
    EXPECT_TRUE(imported.gmd.empty()) << c.name;
  }
}

// Classification must accept the magic in either byte order. The four big-endian magic bytes alone
// are enough, and changing their last byte is not.
TEST(GmdLayouts, BigEndianMagicNamesAMessageFile) {
  const struct {
    const char* name;
    ByteVector content;
    bool is_gmd;
  } cases[] = {
      {"little-endian", Build(ShapeWith(GmdFormat::k64Bit)), true},
      {"big-endian", Build(ShapeWith(GmdFormat::k32Bit, 3, true)), true},
      {"big-endian magic alone", forge::ToBytes(std::string_view("\0DMG", 4)), true},
      {"one byte off", forge::ToBytes(std::string_view("\0DMH", 4)), false},
  };
  for (const auto& c : cases) {
    MemoryStream content;
    // The bytes go into a MemoryStream, which is what ClassifyContent is given.
    content.WriteBuffer(c.content.data(), static_cast<std::int64_t>(c.content.size()));
    const EntryKind kind = ClassifyContent(content);
    EXPECT_EQ(kind.is_gmd, c.is_gmd) << c.name;
    // A GMD entry is named with ".txt"; anything else keeps the bare dot.
    EXPECT_EQ(EntryFileName("m", kind), c.is_gmd ? "m.txt" : "m.") << c.name;
  }
}

}  // namespace
}  // namespace zarc
