// The largest table the signed 16-bit count allows: 32,767 entries, each to its own file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

TEST(e2eExportLarge, AllOf32767EntriesExported) {
  constexpr int kCount = 32767;
  TTempDir dir;
  std::vector<forge::TArcEntrySpec> entries;
  entries.reserve(kCount);
  std::vector<std::string> progress;
  TTree expected;
  for (int i = 0; i < kCount; ++i) {
    // Every hundredth entry is a message file; the rest are raw, spread over 33 folders.
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string folder = "d";
    folder += std::to_string(i / 1000);
    std::string file = "e";
    file += std::to_string(i);
    forge::TArcEntrySpec entry;
    entry.name = folder + "\\" + file;
    if (i % 100 == 0) {
      forge::TGmdSpec gmd;
      std::string message = "message ";
      message += std::to_string(i);
      gmd.messages = {message};
      entry.stored = StoredZlib(forge::BuildGmd(gmd));
      progress.push_back("Exporting out/" + folder + "/" + file + ".txt");
      expected["out/" + folder + "/" + file + ".txt"] = MessageText({message});
    } else {
      std::string content("TEX\0", 4);
      content += std::to_string(i);
      entry.stored = StoredZlib(B(content));
      progress.push_back("Exporting out/" + folder + "/" + file + ".tex");
      expected["out/" + folder + "/" + file + ".tex"] = content;
    }
    entries.push_back(std::move(entry));
  }
  const TBytes arc = forge::BuildArc(entries);
  expected["in.arc"] = S(arc);
  MakeTree(dir.Path(), {{"in.arc", S(arc)}});

  const TRunResult run = RunTool({"-e", "in.arc", "out"}, dir.Path());

  EXPECT_TRUE(SameText(run.out, ExportOutput("in.arc", "out", kCount, progress)));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(SameTree(ListTree(dir.Path()), WithParents(expected)));
}

}  // namespace
}  // namespace zarc::e2e
