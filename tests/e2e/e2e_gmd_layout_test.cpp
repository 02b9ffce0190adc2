// GMDs of every layout in one archive, through the real program: each exports the lines of
// the 64-bit layout and comes back unchanged; one whose layout is not understood stops the
// run by name and leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

using forge::GmdFormat;
using namespace std::literals;

// Four messages covering a plain word, a CRLF pair inside one message, an empty message and
// escaped bytes outside ASCII, so every layout has to carry each kind.
const std::vector<std::string> kMessages = {"Start", "Two\r\nlines", "", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};

// Wraps one GMD of kMessages as an archive entry with two records of 16 bytes each; big_endian and
// key_pair go straight into the spec, and -1 is the default for key_pair.
forge::ArcEntrySpec GmdEntry(std::string name, GmdFormat format, bool big_endian = false, int key_pair = -1) {
  forge::GmdSpec gmd;
  gmd.messages = kMessages;
  gmd.record_count = 2;
  gmd.record_data_size = 16;
  gmd.format = format;
  gmd.big_endian = big_endian;
  gmd.xor_key_pair = key_pair;
  return forge::Entry(std::move(name), forge::BuildGmd(gmd));
}

// All six layouts sit in one archive, so one export and one import cover every layout in the same
// run.
TEST(e2eGmdLayouts, EachExportsTheLinesOfThe64BitLayoutAndImportsBack) {
  const std::vector<forge::ArcEntrySpec> entries = {
      GmdEntry("wide", GmdFormat::k64Bit),
      GmdEntry("narrow", GmdFormat::k32Bit),
      GmdEntry("short", GmdFormat::kShortEntries, false, 1),
      GmdEntry("big", GmdFormat::k64Bit, true),
      GmdEntry("old", GmdFormat::kShortHeader, true, 0),
      GmdEntry("bare", GmdFormat::kShortHeaderBare),
  };
  TempDir dir;
  const ByteVector arc = forge::BuildArc(entries);
  forge::WriteFile(dir / "game.arc", arc);

  const RunResult exported = RunTool({"-e", "game.arc", "game"}, dir.Path());
  std::vector<std::string> progress;
  // Progress lines are expected in archive order, one per entry, with each name given a .txt
  // extension.
  for (const auto& entry : entries) progress.push_back("Exporting game/" + entry.name + ".txt");
  EXPECT_TRUE(SameText(exported.out, ExportOutput("game.arc", "game", static_cast<int>(entries.size()), progress)));
  const ByteVector wide = forge::ReadFile(dir / "game/wide.txt");
  // The little-endian 64-bit entry is the reference: every other layout must export byte for byte
  // the same text.
  for (const auto& entry : entries) EXPECT_EQ(forge::ReadFile(dir / ("game/" + entry.name + ".txt")), wide) << entry.name;

  // Import reads those identical texts back, yet the .NEW must equal the source archive, so each
  // entry has to be rebuilt in its own layout.
  const RunResult imported = RunTool({"-i", "game.arc", "game"}, dir.Path());
  EXPECT_EQ(imported.exit_code, 0);
  EXPECT_TRUE(imported.out.ends_with("Done.\n\n")) << imported.out;
  EXPECT_EQ(forge::ReadFile(dir / "game.arc.NEW"), arc);
}

TEST(e2eGmdLayouts, NotUnderstoodStopsWithItsLineAndNoFile) {
  forge::GmdSpec narrow;
  narrow.messages = kMessages;
  narrow.record_count = 2;
  narrow.format = GmdFormat::k32Bit;
  // Dropping the last byte of a valid 32-bit GMD is what makes its layout not understood here.
  ByteVector cut_gmd = forge::BuildGmd(narrow);
  cut_gmd.pop_back();
  // Raw entries before and after the bad one show where the run stops: "a" and "good" are
  // exported, "z" never is.
  const std::vector<forge::ArcEntrySpec> entries = {Raw("a", "TEX\0a"sv), GmdEntry("good", GmdFormat::k32Bit),
                                                    forge::Entry("bad", cut_gmd), Raw("z", "TEX\0z"sv)};
  TempDir dir;
  const ByteVector arc = forge::BuildArc(entries);
  forge::WriteFile(dir / "in.arc", arc);

  const RunResult exported = RunTool({"-e", "in.arc", "out"}, dir.Path());
  const std::string error = "The message file's layout is not understood: out/bad.txt";
  const std::vector<std::string> progress = {"Exporting out/a.tex", "Exporting out/good.txt", "Exporting out/bad.txt"};
  // The count is still 4 although only three progress lines appear, because the run ends at "bad".
  EXPECT_TRUE(SameText(exported.out, FailedExportOutput("in.arc", "out", 4, progress, error)));
  EXPECT_EQ(exported.exit_code, 1);
  const FileTree tree = ListTree(dir.Path());
  EXPECT_TRUE(tree.contains("out/good.txt"));
  EXPECT_FALSE(tree.contains("out/bad.txt"));
  EXPECT_FALSE(tree.contains("out/z.tex"));

  // A text file beside it (written by hand) does not make import guess a layout either.
  forge::WriteFile(dir / "out/bad.txt", forge::ReadFile(dir / "out/good.txt"));
  // Import reports the same error text as export, though a readable bad.txt now exists, and writes
  // no .NEW.
  const RunResult imported = RunTool({"-i", "in.arc", "out"}, dir.Path());
  EXPECT_TRUE(imported.out.ends_with("ERROR: " + error + "\n")) << imported.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "in.arc.NEW"));
}

}  // namespace
}  // namespace zarc::e2e
