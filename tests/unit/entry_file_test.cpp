// Entry files by magic: classification, names, export of raw and GMD entries.
#include "entry_file.h"
#include "entry_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_forge.h"
#include "error.h"
#include "messages.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

// Every content has a kind: the extension takes the bytes there are, each byte of no whole
// UTF-8 character made '_'.
TEST(EntryFiles, ClassificationAndExtension) {
  struct Case {
    const char* name;
    ByteVector content;
    bool gmd;
    std::string extension;
  } cases[] = {
      {"GMD", {'G', 'M', 'D', 0, 1}, true, "gmd"},
      {"GMD with another fourth byte", {'G', 'M', 'D', 1}, false, "gmd"},
      {"GMD magic cut", {'G', 'M', 'D'}, false, "gmd"},
      {"TEX", {'T', 'E', 'X', 0}, false, "tex"},
      {"MoD", {'M', 'o', 'D', 9}, false, "mod"},
      {"non-ASCII capital kept", {0xC3, 0x89, 'A', 0}, false, "\xC3\x89" "a"},
      {"zeros", {0, 0, 0, 0}, false, std::string(3, '\0')},
      {"punctuation", {'.', '/', '\\', 0}, false, "./\\"},
      {"empty", {}, false, ""},
      {"one byte", {'A'}, false, "a"},
      {"two bytes", {'A', 'B'}, false, "ab"},
      {"three bytes", {'A', 'B', 'C'}, false, "abc"},
      {"a handheld quest file", {0xA0, 0x00, 0x00, 0x00, 'v'}, false, std::string("_\0\0", 3)},
      {"lone continuation bytes", {0x80, 0xBF, 'x'}, false, "__x"},
      {"invalid lead byte", {0xFF, 'B', 'C'}, false, "_bc"},
      {"character cut after the third byte", {'A', 'B', 0xE2, 0x82, 0xAC}, false, "ab_"},
      {"two-byte character cut", {'A', 0xE2, 0x82, 0xAC}, false, "a__"},
      {"surrogate", {0xED, 0xA0, 0x80, 0}, false, "___"},
      {"overlong", {0xC0, 0xAF, 'x', 0}, false, "__x"},
      {"one byte of a character", {0xC3}, false, "_"},
      {"three-byte character", {0xE2, 0x82, 0xAC, 0}, false, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    ByteView content(c.content);
    // The position is moved off the start on purpose: classification must read the magic from byte
    // 0 whatever the position, and the check below requires it to leave the stream rewound to 0
    // for the steps that follow.
    content.SetPosition(2);
    const EntryKind kind = ClassifyContent(content);
    // GMD needs all four bytes G, M, D, 0; "GMD" with another fourth byte or only three bytes is
    // an ordinary kind with extension "gmd".
    EXPECT_EQ(kind.is_gmd, c.gmd) << c.name;
    // The extension is the first three bytes at most, ASCII letters lowered, and each byte of an
    // incomplete or invalid UTF-8 sequence becomes '_'. For example, {'A', 0xE2, 0x82, 0xAC} takes
    // A, E2, 82, and E2 82 is a cut three-byte character, so the result is "a__".
    EXPECT_EQ(kind.extension, c.extension) << c.name;
    // ExportEntry below hands this same stream to conversion and export after classifying it, so a
    // position left past 0 would cut off the first bytes of what they read.
    EXPECT_EQ(content.Position(), 0) << c.name;
  }
}

// No byte of the content adds a folder level, leaves the folder or reaches the terminal.
TEST(EntryFiles, FileNamesFromTheExtension) {
  // The expected name is built from the base "p" and the given kind.
  struct Case {
    bool gmd;
    std::string extension, file_name;
  };
  // A GMD kind always gives ".txt"; the extension stops at its first NUL ("ab\0" gives "p.ab");
  // '/', '\\', control bytes and CR/LF each become '_'; dots are kept, so "a.b" gives "p.a.b". An
  // empty extension still leaves the trailing dot.
  const std::vector<Case> cases = {
      {true, "gmd", "p.txt"},
      {false, "tex", "p.tex"},
      {false, "\xC3\x89" "a", "p.\xC3\x89" "a"},
      {false, "a.b", "p.a.b"},
      {false, "/zz", "p._zz"},
      {false, "./q", "p.._q"},
      {false, "..\\", "p..._"},
      {false, std::string("ab\0", 3), "p.ab"},
      {false, std::string(3, '\0'), "p."},
      {false, "\x01\x1B\x7F", "p.___"},
      {false, "\r\n!", "p.__!"},
      {false, "", "p."},
      {false, "_", "p._"},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryFileName("p", EntryKind{c.gmd, c.extension}), c.file_name) << c.extension;
}

// The export steps of one entry as the pipeline runs them: classify, convert, write.
void ExportEntry(const ByteVector& bytes, const std::string& path, Console& console) {
  // One stream carries the entry through all three steps, in the same order as the pipeline; each
  // step relies on the position the one before left.
  MemoryStream content;
  content.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  const EntryKind kind = ClassifyContent(content);
  const ConvertedText converted = ConvertContent(kind, content);
  // The file name comes from the kind, so a raw TEX entry is written as .tex and a GMD entry as
  // .txt.
  ExportFile(kind, content, converted, EntryFileName(path, kind), console);
}

TEST(EntryFiles, ExportWritesRawBytesOrMessageText) {
  testing::TempDir temp;
  testing::CaptureConsole console;

  // The bytes after the magic include 0xFF and 0x00, which must come out unchanged in the written
  // file.
  const ByteVector tex = {'T', 'E', 'X', 0, 0xFF, 0x00, 0x10};
  ExportEntry(tex, temp / "pic", console);
  EXPECT_EQ(forge::ReadFile(temp / "pic.tex"), tex);

  forge::GmdSpec gmd_shape;
  gmd_shape.messages = {"hi"};
  ExportEntry(forge::BuildGmd(gmd_shape), temp / "talk", console);
  // The exported text is a UTF-8 byte order mark followed by each message and CRLF.
  EXPECT_EQ(forge::ReadFile(temp / "talk.txt"), forge::ToBytes("\xEF\xBB\xBFhi\r\n"));
  EXPECT_FALSE(std::filesystem::exists(temp / "talk.gmd"));

  // Each written file is announced once, in the order the entries were exported.
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Exporting " + (temp / "pic.tex"), "Exporting " + (temp / "talk.txt")}));
}

TEST(EntryFiles, AMessageFileThatDoesNotConvertIsAnnouncedThenRefused) {
  testing::TempDir temp;
  testing::CaptureConsole console;
  forge::GmdSpec gmd_shape;
  // The second message is not valid UTF-8, so conversion fails with kNoMapping.
  gmd_shape.messages = {"ok", "\xFF not UTF-8"};
  try {
    ExportEntry(forge::BuildGmd(gmd_shape), temp / "talk", console);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kNoMapping);
  }
  // The announcement comes before the failure, yet the empty folder shows no partial talk.txt is
  // left behind.
  EXPECT_EQ(console.lines, std::vector<std::string>{"Exporting " + (temp / "talk.txt")});
  EXPECT_TRUE(std::filesystem::is_empty(temp.str()));
}

TEST(EntryFiles, ImportFindsOnlyTheFileExportWouldHaveWritten) {
  testing::TempDir temp;
  const EntryKind tex{false, "tex"};
  const EntryKind gmd{true, "gmd"};
  // A folder named like the entry file must not be taken for it.
  std::filesystem::create_directories(temp / "game/ui/icon.tex");  // a folder does not count
  forge::WriteFile(temp / "game/ui/pic.tex", {1});
  forge::WriteFile(temp / "game/ui/talk.gmd", {1});
  // The entry name may use backslashes or slashes, and the folder may end in a slash; each form
  // resolves to the same path.
  EXPECT_EQ(FindEntryFile(temp / "game", "ui\\pic", tex), temp / "game/ui/pic.tex");
  EXPECT_EQ(FindEntryFile(temp / "game/", "ui/pic", tex), temp / "game/ui/pic.tex");
  EXPECT_EQ(FindEntryFile(temp / "game", "ui\\icon", tex), std::nullopt);
  // A GMD entry is looked for under its exported .txt name, so talk.gmd alone is not found.
  EXPECT_EQ(FindEntryFile(temp / "game", "ui\\talk", gmd), std::nullopt);  // looked for as talk.txt
  EXPECT_EQ(FindEntryFile(temp / "game", "ui\\missing", tex), std::nullopt);
  // A name of 65536 characters gives no file rather than an error.
  EXPECT_EQ(FindEntryFile(temp / "game", std::string(1 << 16, 'x'), tex), std::nullopt);
}

}  // namespace
}  // namespace zarc
