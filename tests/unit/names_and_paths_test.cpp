// Path splitting and building, entry names that leave the folder, the line-break tag.
#include "entry_paths.h"
#include "entry_names.h"
#include "line_break_tag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "unit_support.h"

namespace zarc {
namespace {

// Both slashes end the directory part, which keeps its trailing delimiter. A drive colon is no
// separator, so "C:file" is all file name, and "ends\\" has an empty file name.
TEST(PathSplitting, BothSlashesSplitAndColonDoesNot) {
  struct Case {
    std::string path, dir, name;
  } cases[] = {
      {"a\\b\\c", "a\\b\\", "c"},
      {"a/b\\c", "a/b\\", "c"},
      {"a/b/c", "a/b/", "c"},
      {"plain", "", "plain"},
      {"ends\\", "ends\\", ""},
      {"C:file", "", "C:file"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.dir) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
}

// A name leaves the folder when it starts with either slash or has a ".." component under either
// separator. Dots inside a component, as in "..file\\x..", a "." component, or a drive prefix do
// not count.
TEST(EntryNames, ThoseThatLeaveTheFolderAreRecognised) {
  struct Case {
    std::string name;
    bool leaves;
  } cases[] = {
      {"ui\\message\\menu", false},
      {"..\\..\\x", true},
      {"a/../../x", true},
      {"a\\..", true},
      {"..", true},
      {"/etc/passwd", true},
      {"\\root", true},
      {"..file\\x..", false},
      {"a\\.\\b", false},
      {"", false},
      {"C:x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryNameLeavesFolder(c.name), c.leaves) << c.name;
}

// MakePath joins its parts, turns backslashes into slashes, creates every level and returns the
// path with one trailing slash. Empty parts add nothing, as "x", "", "y\\z" shows.
TEST(MakePath, CreatesEveryLevelAndEndsInOneDelimiter) {
  testing::TempDir temp;
  const std::string base = temp / "out";
  EXPECT_EQ(MakePath(base), base + "/");
  EXPECT_EQ(MakePath(base + "\\", "a/b\\"), base + "/a/b/");
  EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b"));
  EXPECT_EQ(MakePath(base + "/", "x", "", "y\\z"), base + "/x/y/z/");
  EXPECT_TRUE(std::filesystem::is_directory(base + "/x/y/z"));
  // Repeating it for the next entry is harmless.
  EXPECT_EQ(MakePath(base, "a\\b\\"), base + "/a/b/");
}

// EntryPath must name the same file for both uses, and the same one MakePath on the directory part
// plus the file name gives. Empty components, as in "a\\\\b", stay as a double slash.
TEST(EntryPath, ExportAndImportNameTheSameFileAsMakePathCreatesItsFolder) {
  testing::TempDir temp;
  struct Case {
    std::string folder, name, path;
  } cases[] = {
      {"out", "ui\\message\\menu", "out/ui/message/menu"},
      {"out/", "a/b\\c", "out/a/b/c"},
      {"out\\", "plain", "out/plain"},
      {"out", "ends\\", "out/ends/"},
      {"out", "", "out/"},
      {"out", "a\\\\b", "out/a//b"},
  };
  for (const Case& c : cases) {
    const std::string folder = temp / c.folder;
    const std::string expected = temp / c.path;
    EXPECT_EQ(EntryPath(folder, c.name, PathUse::kExport), expected) << c.name;
    EXPECT_EQ(EntryPath(folder, c.name, PathUse::kImport), expected) << c.name;
    EXPECT_EQ(MakePath(folder, DirectoryPart(c.name)) + std::string(FileNamePart(c.name)), expected) << c.name;
  }
}

TEST(MakePath, ADirectoryThatCannotBeMadeIsLeftToTheFileWrite) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp / "out");
  { std::ofstream blocker(temp / "out/file"); }
  EXPECT_EQ(MakePath(temp / "out", "file\\sub\\"), temp / "out/file/sub/");
  EXPECT_FALSE(std::filesystem::is_directory(temp / "out/file"));
}

// The direction depends on the text. If a "</n>" is present, each tag becomes CR LF and other
// breaks stay. Otherwise CR LF, LF and LF CR each become one tag and a lone CR is dropped. The tag
// is case-sensitive.
TEST(LineBreakTag, SwapBothWays) {
  struct Case {
    const char* name;
    std::string text, swapped;
  } cases[] = {
      {"CR LF", "a\r\nb", "a</n>b"},
      {"lone LF", "a\nb", "a</n>b"},
      {"lone CR dropped", "a\rb", "ab"},
      {"LF CR is one tag", "a\n\rb", "a</n>b"},
      {"tags become CR LF", "a</n>b", "a\r\nb"},
      {"two tags in a row", "</n></n>", "\r\n\r\n"},
      {"capital N is no tag", "a</N>b", "a</N>b"},
      {"tag keeps other breaks", "x</n>y\nz", "x\r\ny\nz"},
      {"plain", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SwapLineBreakTag(c.text), c.swapped) << c.name;
}

// Unlike SwapLineBreakTag, this always tags, so a tag already present does not stop breaks from
// being converted. A trailing lone CR is dropped.
TEST(LineBreakTag, ExportTagsBreaksEvenBesideExistingTags) {
  EXPECT_EQ(TagLineBreaks("x</n>y\r\nz\r"), "x</n>y</n>z");
  EXPECT_EQ(TagLineBreaks("\n\r\n"), "</n></n>");
}

}  // namespace
}  // namespace zarc
