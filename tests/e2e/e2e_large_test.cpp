// The largest table the signed 16-bit count allows: 32,767 entries, each to its own file, and
// back into an archive whose table is patched in full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

constexpr int kCount = 32767;

struct LargeArchiveFixture {
  std::vector<forge::ArcEntrySpec> entries;
  std::vector<std::string> progress;  // the export's lines, in table order
  FileTree files;                        // the exported files
};

LargeArchiveFixture LargeArchive() {
  LargeArchiveFixture arc;
  arc.entries.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Every hundredth entry is a message file; the rest are raw, spread over 33 folders.
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string folder = "d";
    folder += std::to_string(i / 1000);
    std::string file = "e";
    file += std::to_string(i);
    const std::string name = folder + "\\" + file;
    const std::string path = "out/" + folder + "/" + file;
    if (i % 100 == 0) {
      forge::GmdSpec gmd;
      std::string message = "message ";
      message += std::to_string(i);
      gmd.messages = {message};
      arc.entries.push_back(forge::Entry(name, forge::BuildGmd(gmd)));
      arc.progress.push_back("Exporting " + path + ".txt");
      arc.files[path + ".txt"] = MessageText({message});
    } else {
      std::string content("TEX\0", 4);
      content += std::to_string(i);
      arc.entries.push_back(forge::Entry(name, B(content)));
      arc.progress.push_back("Exporting " + path + ".tex");
      arc.files[path + ".tex"] = content;
    }
  }
  return arc;
}

TEST(e2eLarge, AllOf32767EntriesExported) {
  const LargeArchiveFixture arc = LargeArchive();
  const ByteVector bytes = forge::BuildArc(arc.entries);
  TempDir dir;
  MakeTree(dir.Path(), {{"in.arc", S(bytes)}});

  const RunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", kCount, arc.progress)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  FileTree expected = arc.files;
  expected["in.arc"] = S(bytes);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(expected)));
}

// Edits near the start, in the middle and at the end of the table: every entry's ZSize, size
// and Offset fields are rewritten, wherever in the table the entry stands.
TEST(e2eLarge, ImportRewritesTheWholeTable) {
  LargeArchiveFixture arc = LargeArchive();
  TempDir dir;
  MakeTree(dir.Path(), {{"in.arc", S(forge::BuildArc(arc.entries))}});
  ASSERT_EQ(RunTool({"-e", "in.arc", "out"}, dir.Path()).exit_code, 0);

  for (const int i : {1, 20001, kCount - 1}) {
    std::string content("TEX\0", 4);
    content += " swapped in, longer than before ";
    content += std::to_string(i);
    MakeTree(dir.Path(), {{arc.progress[i].substr(std::string("Exporting ").size()), content}});
    arc.entries[i] = forge::Entry(arc.entries[i].name, B(content));
  }
  const RunResult run = RunTool({"-i", "in.arc", "out"}, dir.Path());

  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with("Importing out/d32/e32766.tex\nDone.\n\n")) << run.out.substr(run.out.size() - 200);
  EXPECT_EQ(forge::ReadFile(dir / "in.arc.NEW"), forge::BuildArc(arc.entries));
}

}  // namespace
}  // namespace zarc::e2e
