// Entries of every size around the pieces that large content is streamed in: export, import
// and update give for them what they give for small entries, on one thread and on several.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "arc_cipher.h"
#include "archive_forge.h"
#include "error.h"
#include "operation.h"
#include "platform.h"
#include "unit_support.h"
#include "zlib_codec.h"

namespace zarc {
namespace {

using forge::ByteVector;
namespace fs = std::filesystem;

using Operation = bool (*)(const std::string&, const std::string&, Console&, const RunOptions&);

// "TEX" and then runs and noise, so that the stream holds both stored and compressed blocks.
ByteVector Content(std::size_t size, std::uint32_t seed) {
  ByteVector out = forge::ToBytes("TEX");
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    const std::size_t run = (state >> 8) % 3000;
    const bool noise = (state >> 20) % 2 == 0;
    for (std::size_t i = 0; i < run && out.size() < size; ++i) {
      state = state * 1664525u + 1013904223u;
      out.push_back(noise ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>('a' + run % 26));
    }
  }
  out.resize(size);
  return out;
}

// An entry as another packer made it: deflated at level 1, not at the tool's level.
forge::ArcEntrySpec FastEntry(std::string name, const ByteVector& content) {
  forge::ArcEntrySpec entry = forge::Entry(std::move(name), content);
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  entry.stored.resize(length);
  EXPECT_EQ(compress2(entry.stored.data(), &length, content.data(), static_cast<uLong>(content.size()), 1), Z_OK);
  entry.stored.resize(length);
  return entry;
}

// A run's progress lines (past the announcement and the count) and its error, if any.
struct Outcome {
  std::vector<std::string> lines;
  std::string error;
  std::string layout;  // its "Layout: " line, if any
};

class Workspace {
 public:
  std::string Arc() const { return temp_ / "game.arc"; }
  std::string Folder() const { return temp_ / "game"; }
  std::string File(const std::string& relative) const { return Folder() + "/" + relative; }
  ByteVector Rebuilt() const { return forge::ReadFile(Arc() + ".NEW"); }
  bool HasRebuilt() const { return fs::exists(Arc() + ".NEW"); }

  Outcome Run(Operation operation, unsigned threads) {
    fs::remove(Arc() + ".NEW");
    Outcome outcome;
    testing::CaptureConsole console;
    try {
      operation(Arc(), Folder(), console, RunOptions{threads, std::nullopt});
    } catch (const Error& error) {
      outcome.error = error.what();
    }
    std::vector<std::string>& lines = console.lines;
    // The announcement, the layout of an archive other than plain version 7, the count.
    const auto count = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("File Count: "); });
    EXPECT_NE(count, lines.end());
    if (count - lines.begin() == 3) outcome.layout = lines[2];
    lines.erase(lines.begin(), count == lines.end() ? lines.end() : count + std::min<std::ptrdiff_t>(2, lines.end() - count));
    if (outcome.error.empty()) {
      EXPECT_TRUE(lines.size() >= 2 && lines[lines.size() - 2] == "Done.");
      lines.resize(lines.size() - std::min<std::size_t>(2, lines.size()));
    }
    outcome.lines = lines;
    return outcome;
  }

 private:
  testing::TempDir temp_;
};

const ByteVector kBefore = forge::ToBytes("TEXbefore");
const ByteVector kAfter = forge::ToBytes("MODafter");

// ---------------------------------------------------------------------------------------

class StreamingSizeTest : public ::testing::TestWithParam<std::tuple<std::size_t, unsigned>> {};

TEST_P(StreamingSizeTest, ExportImportAndUpdateGiveWhatSmallEntriesGive) {
  const auto [size, threads] = GetParam();
  Workspace work;
  const ByteVector content = Content(size, 7);
  const ByteVector source =
      forge::BuildArc({forge::Entry("before", kBefore), FastEntry("tex\\big", content), forge::Entry("after", kAfter)});
  forge::WriteFile(work.Arc(), source);

  // Content of fewer than three bytes names its file with the bytes it has.
  const std::string big = "tex/big." + std::string("tex").substr(0, std::min<std::size_t>(size, 3));
  const Outcome exported = work.Run(ExportARC, threads);
  EXPECT_EQ(exported.error, "");
  EXPECT_EQ(exported.lines, std::vector<std::string>({"Exporting " + work.File("before.tex"),
                                                      "Exporting " + work.File(big),
                                                      "Exporting " + work.File("after.mod")}));
  ASSERT_TRUE(forge::ReadFile(work.File(big)) == content);

  const std::vector<std::string> import_lines = {"Importing " + work.File("before.tex"),
                                                 "Importing " + work.File(big),
                                                 "Importing " + work.File("after.mod")};
  // An update of the unedited folder gives the archive back as another packer made it.
  const Outcome updated = work.Run(UpdateARC, threads);
  EXPECT_EQ(updated.error, "");
  EXPECT_EQ(updated.lines, import_lines);
  EXPECT_TRUE(work.Rebuilt() == source);

  // Import deflates every entry again at the tool's level.
  const ByteVector deflated =
      forge::BuildArc({forge::Entry("before", kBefore), forge::Entry("tex\\big", content), forge::Entry("after", kAfter)});
  const Outcome imported = work.Run(ImportARC, threads);
  EXPECT_EQ(imported.error, "");
  EXPECT_EQ(imported.lines, import_lines);
  EXPECT_TRUE(work.Rebuilt() == deflated);

  // An edit of the entry: both rebuild it; the update keeps the others' stored bytes, which
  // here are the tool's own.
  const ByteVector edited = Content(size + 1, 11);
  forge::WriteFile(work.File(big), edited);
  const ByteVector expected =
      forge::BuildArc({forge::Entry("before", kBefore), forge::Entry("tex\\big", edited), forge::Entry("after", kAfter)});
  for (const Operation operation : {ImportARC, UpdateARC}) {
    const Outcome run = work.Run(operation, threads);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.lines, import_lines);
    EXPECT_TRUE(work.Rebuilt() == expected);
  }
}

std::vector<std::size_t> Sizes() {
  const std::size_t chunk = kStreamChunk;
  const auto large = static_cast<std::size_t>(kLargeContent);
  return {0, 1, 3, 4, chunk - 1, chunk, chunk + 1, large - 1, large, large + 1, 3 * large + chunk + 5};
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamingSizeTest, ::testing::Combine(::testing::ValuesIn(Sizes()), ::testing::Values(1u, 4u)),
                         [](const auto& info) {
                           return "size" + std::to_string(std::get<0>(info.param)) + "_threads" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------

class StreamingFaultTest : public ::testing::TestWithParam<unsigned> {};

// A stream damaged far into a large entry ends every run as a damaged small one does: no line
// and no file for the entry, no new archive.
TEST_P(StreamingFaultTest, DamagedStreamEndsTheRunAsAtAnySize) {
  const unsigned threads = GetParam();
  std::vector<Outcome> outcomes;
  for (const std::size_t size : {std::size_t{4000}, static_cast<std::size_t>(3 * kLargeContent)}) {
    Workspace work;
    forge::ArcEntrySpec big = forge::Entry("tex\\big", Content(size, 5));
    big.stored[big.stored.size() - 2] ^= 0x55;  // the check value at the stream's end
    forge::WriteFile(work.Arc(), forge::BuildArc({forge::Entry("before", kBefore), big, forge::Entry("after", kAfter)}));

    const Outcome exported = work.Run(ExportARC, threads);
    EXPECT_EQ(exported.lines, std::vector<std::string>({"Exporting " + work.File("before.tex")})) << size;
    EXPECT_EQ(exported.error, "Stream read error") << size;
    EXPECT_FALSE(fs::exists(work.File("tex/big.tex"))) << size;
    EXPECT_TRUE(fs::is_empty(work.File("tex"))) << size;

    forge::WriteFile(work.File("tex/big.tex"), Content(size, 6));
    for (const Operation operation : {ImportARC, UpdateARC}) {
      const Outcome run = work.Run(operation, threads);
      EXPECT_EQ(run.lines, std::vector<std::string>({"Importing " + work.File("before.tex")})) << size;
      EXPECT_EQ(run.error, "Stream read error") << size;
      EXPECT_FALSE(work.HasRebuilt()) << size;
    }
  }
}

// A large message file is held whole and converted like a small one.
TEST_P(StreamingFaultTest, LargeMessageFileRoundTrips) {
  const unsigned threads = GetParam();
  Workspace work;
  forge::GmdSpec shape;
  for (int i = 0; shape.messages.size() < 120000; ++i) {
    shape.messages.push_back("message " + std::to_string(i) + (i % 7 == 0 ? "\r\nsecond line" : ""));
  }
  const ByteVector gmd = forge::BuildGmd(shape);
  ASSERT_GT(gmd.size(), static_cast<std::size_t>(kLargeContent));
  const ByteVector source = forge::BuildArc({FastEntry("msg", gmd), forge::Entry("after", kAfter)});
  forge::WriteFile(work.Arc(), source);

  EXPECT_EQ(work.Run(ExportARC, threads).error, "");
  const ByteVector text = forge::ReadFile(work.File("msg.txt"));
  const std::string expected_start = "\xEF\xBB\xBFmessage 0</n>second line\r\nmessage 1\r\n";
  ASSERT_GE(text.size(), expected_start.size());
  EXPECT_EQ(std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(expected_start.size())), expected_start);

  EXPECT_EQ(work.Run(UpdateARC, threads).error, "");
  EXPECT_TRUE(work.Rebuilt() == source);
  EXPECT_EQ(work.Run(ImportARC, threads).error, "");
  EXPECT_TRUE(work.Rebuilt() == forge::BuildArc({forge::Entry("msg", gmd), forge::Entry("after", kAfter)}));
}

INSTANTIATE_TEST_SUITE_P(Threads, StreamingFaultTest, ::testing::Values(1u, 4u));

// ---------------------------------------------------------------------------------------

// A large entry of another layout is streamed in its own coding: encrypted in whole blocks,
// deflated with its own window, or stored.
struct LayoutShape {
  const char* name;
  forge::ArcLayout layout;
  bool stored = false;
  int window_bits = 15;
};

void PrintTo(const LayoutShape& shape, std::ostream* out) { *out << shape.name; }

std::vector<LayoutShape> LayoutShapes() {
  std::vector<LayoutShape> shapes;
  forge::ArcLayout big_endian;
  big_endian.big_endian = true;
  big_endian.version = 8;
  shapes.push_back({"BigEndianWindow12", big_endian, false, 12});
  forge::ArcLayout encrypted;
  encrypted.magic = forge::kArccMagic;
  encrypted.key = ArcKeysToTry(std::nullopt).front().key;
  shapes.push_back({"Encrypted", encrypted, false, 15});
  forge::ArcLayout wide;
  wide.entry_size = 144;
  shapes.push_back({"StoredWithLongNames", wide, true, 15});
  forge::ArcLayout encrypted_stored = encrypted;
  encrypted_stored.version = 0x13;
  shapes.push_back({"EncryptedVersion0x13Window14", encrypted_stored, false, 14});
  return shapes;
}

class StreamingLayoutTest : public ::testing::TestWithParam<std::tuple<LayoutShape, unsigned>> {};

TEST_P(StreamingLayoutTest, LargeEntryKeepsItsCoding) {
  const LayoutShape& shape = std::get<0>(GetParam());
  const unsigned threads = std::get<1>(GetParam());
  const forge::ArcLayout& layout = shape.layout;
  auto build = [&](const ByteVector& big_content) {
    forge::ArcEntrySpec big = shape.stored ? forge::StoredEntryFor(layout, "tex\\big", big_content, 0x40000000)
                                           : forge::EntryFor(layout, "tex\\big", big_content, 0x40000000, 7, shape.window_bits);
    return std::vector<forge::ArcEntrySpec>{forge::EntryFor(layout, "before", kBefore, 0x40000000, 1, shape.window_bits), big,
                                            forge::EntryFor(layout, "after", kAfter, 0x40000000, 2, shape.window_bits)};
  };
  // Not a whole number of cipher blocks, past the size held in memory.
  const ByteVector content = Content(3 * kLargeContent + kStreamChunk + 5, 21);
  const ByteVector source = forge::BuildArc(build(content), layout);
  Workspace work;
  forge::WriteFile(work.Arc(), source);

  const Outcome exported = work.Run(ExportARC, threads);
  EXPECT_EQ(exported.error, "");
  EXPECT_TRUE(exported.layout.starts_with("Layout: ")) << exported.layout;
  ASSERT_TRUE(forge::ReadFile(work.File("tex/big.tex")) == content);

  for (const Operation operation : {UpdateARC, ImportARC}) {
    EXPECT_EQ(work.Run(operation, threads).error, "");
    EXPECT_TRUE(work.Rebuilt() == source);
  }

  const ByteVector edited = Content(3 * kLargeContent + 3, 22);
  forge::WriteFile(work.File("tex/big.tex"), edited);
  const ByteVector expected = forge::BuildArc(build(edited), layout);
  for (const Operation operation : {UpdateARC, ImportARC}) {
    EXPECT_EQ(work.Run(operation, threads).error, "");
    EXPECT_TRUE(work.Rebuilt() == expected);
  }
}

class StreamingLayoutDamageTest : public ::testing::TestWithParam<std::tuple<LayoutShape, unsigned>> {};

// A damaged stream far into a large entry still ends the run at the entry.
TEST_P(StreamingLayoutDamageTest, DamagedLargeEntryEndsTheRun) {
  const LayoutShape& shape = std::get<0>(GetParam());
  const unsigned threads = std::get<1>(GetParam());
  const forge::ArcLayout& layout = shape.layout;
  forge::ArcEntrySpec big = forge::EntryFor(layout, "tex\\big", Content(3 * kLargeContent, 23), 0x40000000, 7, shape.window_bits);
  big.stored[big.stored.size() - 2] ^= 0x55;  // the check value at the stream's end
  Workspace work;
  forge::WriteFile(work.Arc(), forge::BuildArc({forge::EntryFor(layout, "before", kBefore, 0x40000000), big}, layout));

  const Outcome exported = work.Run(ExportARC, threads);
  EXPECT_EQ(exported.lines, std::vector<std::string>({"Exporting " + work.File("before.tex")}));
  EXPECT_EQ(exported.error, "Stream read error");
  EXPECT_FALSE(fs::exists(work.File("tex/big.tex")));
  forge::WriteFile(work.File("tex/big.tex"), Content(100, 24));
  for (const Operation operation : {ImportARC, UpdateARC}) {
    EXPECT_EQ(work.Run(operation, threads).error, "Stream read error");
    EXPECT_FALSE(work.HasRebuilt());
  }
}

std::string LayoutShapeName(const ::testing::TestParamInfo<std::tuple<LayoutShape, unsigned>>& info) {
  return std::string(std::get<0>(info.param).name) + "_threads" + std::to_string(std::get<1>(info.param));
}

// Stored entries have no stream to damage.
std::vector<LayoutShape> CompressedLayoutShapes() {
  std::vector<LayoutShape> shapes = LayoutShapes();
  std::erase_if(shapes, [](const LayoutShape& shape) { return shape.stored; });
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamingLayoutTest,
                         ::testing::Combine(::testing::ValuesIn(LayoutShapes()), ::testing::Values(1u, 4u)), LayoutShapeName);
INSTANTIATE_TEST_SUITE_P(Layouts, StreamingLayoutDamageTest,
                         ::testing::Combine(::testing::ValuesIn(CompressedLayoutShapes()), ::testing::Values(1u, 4u)),
                         LayoutShapeName);

// ---------------------------------------------------------------------------------------

// The update against a rebuild, entry by entry: what -u keeps is what was not touched; what
// it rebuilds is byte for byte what -i gives for that entry.
TEST(UpdateMode, KeepsUneditedEntriesAndRebuildsTheOthersAsImportDoes) {
  Workspace work;
  forge::GmdSpec shape;
  shape.messages = {"Start", "Two\r\nlines"};
  const ByteVector gmd = forge::BuildGmd(shape);
  const ByteVector raw = Content(5000, 3);
  const ByteVector big = Content(2 * kLargeContent + 17, 4);
  const std::vector<forge::ArcEntrySpec> source_entries = {
      FastEntry("unedited", raw),         FastEntry("edited", raw),      FastEntry("replaced", big),
      FastEntry("deleted", raw),          FastEntry("msg_same", gmd),    FastEntry("msg_edited", gmd),
      FastEntry("big_unedited", big),
  };
  const ByteVector source = forge::BuildArc(source_entries);
  forge::WriteFile(work.Arc(), source);
  ASSERT_EQ(work.Run(ExportARC, 2).error, "");

  ByteVector edited = raw;
  edited[100] ^= 1;
  forge::WriteFile(work.File("edited.tex"), edited);
  const ByteVector replacement = Content(3 * kLargeContent, 9);
  forge::WriteFile(work.File("replaced.tex"), replacement);
  fs::remove(work.File("deleted.tex"));
  {
    // The same lines written another way (no byte order mark) rebuild the same GMD.
    forge::WriteFile(work.File("msg_same.txt"), forge::ToBytes("Start\r\nTwo</n>lines\r\n"));
    forge::WriteFile(work.File("msg_edited.txt"), forge::ToBytes("\xEF\xBB\xBFStart!\r\nTwo</n>lines\r\n"));
  }
  forge::GmdSpec edited_shape = shape;
  edited_shape.messages[0] = "Start!";

  const Outcome updated = work.Run(UpdateARC, 2);
  ASSERT_EQ(updated.error, "");
  const ByteVector update = work.Rebuilt();
  const Outcome imported = work.Run(ImportARC, 2);
  ASSERT_EQ(imported.error, "");
  EXPECT_EQ(updated.lines, imported.lines);

  // What each entry's stored bytes must be after the update.
  std::vector<forge::ArcEntrySpec> expected = source_entries;
  expected[1] = forge::Entry("edited", edited);
  expected[2] = forge::Entry("replaced", replacement);
  expected[5] = forge::Entry("msg_edited", forge::BuildGmd(edited_shape));
  // Without a file the stored content is the entry's content, unedited: kept as it is.
  EXPECT_TRUE(update == forge::BuildArc(expected));
  // The import deflates every one of them again.
  std::vector<forge::ArcEntrySpec> rebuilt = {
      forge::Entry("unedited", raw), forge::Entry("edited", edited),  forge::Entry("replaced", replacement),
      forge::Entry("deleted", raw),  forge::Entry("msg_same", gmd),   forge::Entry("msg_edited", forge::BuildGmd(edited_shape)),
      forge::Entry("big_unedited", big),
  };
  EXPECT_TRUE(work.Rebuilt() == forge::BuildArc(rebuilt));
}

// ---------------------------------------------------------------------------------------

// A file read in pieces gives what is there when it is read: a file that shrinks gives less,
// one that grows past the limit is refused.
TEST(FileChunkReader, ShrinkingAndGrowingFiles) {
  testing::TempDir temp;
  const std::string path = temp / "file.bin";
  forge::WriteFile(path, ByteVector(1000, 'a'));
  {
    platform::FileChunkReader reader(path, 5000);
    EXPECT_EQ(reader.Size(), 1000);
    fs::resize_file(path, 300);
    ByteVector buffer(4096);
    EXPECT_EQ(reader.Read(buffer), 300u);
    EXPECT_EQ(reader.Read(buffer), 0u);
  }
  {
    platform::FileChunkReader reader(path, 500);
    fs::resize_file(path, 800);
    ByteVector buffer(4096);
    EXPECT_THROW(reader.Read(buffer), Error);
  }
  fs::resize_file(path, 800);
  EXPECT_THROW(platform::FileChunkReader(path, 500), Error);
}

}  // namespace
}  // namespace zarc
