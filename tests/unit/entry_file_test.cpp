// Entry files by magic: classification, names, export of raw and GMD entries.
#include "entry_file.h"

#include <gtest/gtest.h>

#include "archive_forge.h"
#include "error.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

TEST(EntryFiles, ClassificationAndExtension) {
  const std::string kNoMapping = "No mapping for the Unicode character exists in the target multi-byte code page";
  struct Case {
    const char* name;
    ByteVector content;
    bool gmd;
    std::string extension;
    std::string error;
  } cases[] = {
      {"GMD", {'G', 'M', 'D', 0, 1}, true, "gmd", ""},
      {"GMD with another fourth byte", {'G', 'M', 'D', 1}, false, "gmd", ""},
      {"TEX", {'T', 'E', 'X', 0}, false, "tex", ""},
      {"MoD", {'M', 'o', 'D', 9}, false, "mod", ""},
      {"non-ASCII capital kept", {0xC3, 0x89, 'A', 0}, false, "\xC3\x89" "a", ""},
      {"zeros", {0, 0, 0, 0}, false, std::string(3, '\0'), ""},
      {"punctuation", {'.', '/', '\\', 0}, false, "./\\", ""},
      {"empty", {}, false, "", "Stream read error"},
      {"one byte", {'A'}, false, "", "Stream read error"},
      {"two bytes", {'A', 'B'}, false, "", "Stream read error"},
      {"three valid bytes", {'A', 'B', 'C'}, false, "", "Stream read error"},
      {"three bytes not UTF-8", {0xFF, 'B', 'C'}, false, "", kNoMapping},
      {"character cut after the third byte", {'A', 'B', 0xE2, 0x82, 0xAC}, false, "", kNoMapping},
  };
  for (const Case& c : cases) {
    ByteView content(c.content);
    content.SetPosition(2);
    std::string error;
    try {
      const EntryKind kind = ClassifyContent(content);
      EXPECT_EQ(kind.IsGmd, c.gmd) << c.name;
      EXPECT_EQ(kind.Extension, c.extension) << c.name;
      EXPECT_EQ(content.Position(), 0) << c.name;
      EXPECT_EQ(EntryFileName("p", kind), c.gmd ? "p.txt" : "p." + c.extension) << c.name;
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(EntryFiles, ExportWritesRawBytesOrMessageText) {
  testing::TempDir temp;
  testing::CaptureConsole console;

  MemoryStream raw;
  const ByteVector tex = {'T', 'E', 'X', 0, 0xFF, 0x00, 0x10};
  raw.WriteBuffer(tex.data(), static_cast<std::int64_t>(tex.size()));
  ExportFile(raw, temp / "pic", console);
  EXPECT_EQ(forge::ReadFile(temp / "pic.tex"), tex);

  forge::GmdSpec gmd_shape;
  gmd_shape.messages = {"hi"};
  const ByteVector gmd = forge::BuildGmd(gmd_shape);
  MemoryStream message;
  message.WriteBuffer(gmd.data(), static_cast<std::int64_t>(gmd.size()));
  ExportFile(message, temp / "talk", console);
  EXPECT_EQ(forge::ReadFile(temp / "talk.txt"), forge::ToBytes("\xEF\xBB\xBFhi\r\n"));
  EXPECT_FALSE(std::filesystem::exists(temp / "talk.gmd"));

  EXPECT_EQ(console.lines, (std::vector<std::string>{"Exporting " + (temp / "pic.tex"), "Exporting " + (temp / "talk.txt")}));
}

TEST(EntryFiles, NothingIsPrintedForContentThatCannotBeClassified) {
  testing::TempDir temp;
  testing::CaptureConsole console;
  MemoryStream tiny;
  tiny.WriteBuffer("ab", 2);
  EXPECT_THROW(ExportFile(tiny, temp / "x", console), Error);
  EXPECT_TRUE(console.lines.empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.str()));
}

}  // namespace
}  // namespace zarc
