// The archive shipped in samples/ exports to the tree recorded in tests/golden.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

// One line per folder ("a/") or file ("a/b.tex <size> <crc32>"), in path order.
std::string Listing(const FileTree& tree) {
  std::string text;
  for (const auto& [path, bytes] : tree) {
    if (path.ends_with('/')) {
      text += path + "\n";
      continue;
    }
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(bytes.size()));
    char line[64];
    std::snprintf(line, sizeof line, " %zu %08lx\n", bytes.size(), crc);
    text += path + line;
  }
  return text;
}

TEST(e2eSample, ExportsGoldenTree) {
  TempDir dir;
  const std::string sample = std::string(ZARC_SOURCE_DIR) + "/samples/sample.arc";

  const RunResult run = RunTool({"-e", sample, "out"}, dir.Path());

  EXPECT_TRUE(SameText(run.out, Golden("sample_export.stdout")));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  const FileTree tree = ListTree(dir.Path());
  EXPECT_TRUE(SameText(Listing(tree), Golden("sample_tree.txt")));
  // The message texts byte for byte, where a reader can see them.
  for (const auto& [exported, golden] : {std::pair{"out/ui/message/menu_eng.txt", "sample/menu_eng.txt"},
                                         std::pair{"out/stage/st101/npc_talk.txt", "sample/npc_talk.txt"},
                                         std::pair{"out/message/unused.txt", "sample/unused.txt"}}) {
    const auto found = tree.find(exported);
    ASSERT_NE(found, tree.end()) << exported;
    EXPECT_TRUE(SameText(found->second, Golden(golden))) << exported;
  }
}

}  // namespace
}  // namespace zarc::e2e
