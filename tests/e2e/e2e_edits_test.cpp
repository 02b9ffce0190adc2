// A translator's edits through the real program: texts as today's editors save them, a line
// count that must hold, an import that needs its folder, and exit codes a script can trust.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

const std::string kTres = "tr\xC3\xA8s bien";                                   // très bien
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";            // 日本語
const std::string kRussian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет

forge::ArcEntrySpec Menu(const std::vector<std::string>& messages) {
  forge::GmdSpec menu;
  menu.messages = messages;
  return forge::Entry("ui\\menu", forge::BuildGmd(menu));
}

std::vector<forge::ArcEntrySpec> Entries(const std::vector<std::string>& messages) {
  return {Menu(messages), Raw("tex\\logo", "TEX\0pixels"sv)};
}

const std::vector<std::string> kMessages = {kTres, kJapanese, kRussian};

// What an import of game.arc from game/ prints first.
std::string GameHead() { return ImportHead("game", "game.arc", 2); }

// game.arc exported into game/, with an earlier game.arc.NEW that a failed run must keep.
class Edits : public ::testing::Test {
 public:
  void SetUp() override {
    forge::WriteFile(dir_ / "game.arc", source_);
    const RunResult exported = RunTool({"-e", "game.arc", "game"}, dir_.Path());
    ASSERT_EQ(exported.exit_code, 0) << exported.out;
    forge::WriteFile(dir_ / "game.arc.NEW", kEarlier);
  }
  RunResult Run(const std::string& option, const std::string& folder = "game") {
    return RunTool({option, "game.arc", folder}, dir_.Path());
  }
  void WriteText(const std::string& bytes) { forge::WriteFile(dir_ / "game/ui/menu.txt", forge::ToBytes(bytes)); }
  ByteVector NewFile() const { return forge::ReadFile(dir_ / "game.arc.NEW"); }
  // Nothing beside the archive but its folder and the .NEW: no temporary file is left.
  bool NothingElseBeside() const {
    for (const auto& item : fs::directory_iterator(dir_.Path())) {
      const std::string name = item.path().filename().string();
      if (name != "game.arc" && name != "game.arc.NEW" && name != "game") return false;
    }
    return true;
  }

  const ByteVector kEarlier = B("an earlier result");
  TempDir dir_;
  ByteVector source_ = forge::BuildArc(Entries(kMessages));
};

// Saved without a byte order mark, a text that is valid UTF-8 is UTF-8 (what today's editors
// write by default); any other is Windows-1252, as older editors write it.
TEST_F(Edits, TextsWithoutAMarkKeepEveryCharacter) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"utf-8 without a mark, unedited", kTres + "\r\n" + kJapanese + "\r\n" + kRussian + "\r\n", kMessages},
      {"utf-8 without a mark, edited, LF line ends",
       kTres + "!\n" + kJapanese + "</n>" + kJapanese + "\n" + kRussian + ", \xD0\xBC\xD0\xB8\xD1\x80\n",
       {kTres + "!", kJapanese + "\r\n" + kJapanese, kRussian + ", \xD0\xBC\xD0\xB8\xD1\x80"}},
      {"windows-1252 without a mark", "tr\xE8s\r\ncaf\xE9 \x80\r\nna\xEFve\r\n",
       {"tr\xC3\xA8s", "caf\xC3\xA9 \xE2\x82\xAC", "na\xC3\xAFve"}},
      {"windows-1252 that mostly looks like utf-8", kTres + "\r\n\xC3\xA9\xE9\r\nx\r\n",
       {"tr\xC3\x83\xC2\xA8s bien", "\xC3\x83\xC2\xA9\xC3\xA9", "x"}},
  };
  for (const auto& c : cases) {
    for (const std::string option : {"-i", "-u"}) {
      SCOPED_TRACE(c.name + (" " + option));
      WriteText(c.text);
      const RunResult run = Run(option);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, GameHead() + Lines({"Importing game/ui/menu.txt", "Importing game/tex/logo.tex",
                                                     "Done.", ""}));
      // Unedited, an update keeps the stored bytes and an import deflates them as the forge did.
      EXPECT_EQ(NewFile(), forge::BuildArc(Entries(c.messages)));
    }
  }
}

// Every line after the last message's must be empty: a line pressed in two, or text added at
// the end, would move messages or lose them.
TEST_F(Edits, ALinePastTheMessagesStopsTheImport) {
  const struct {
    const char* name;
    std::string text;
    std::string error;  // empty: the run rebuilds the source's bytes
  } cases[] = {
      {"a line pressed in two", MessageText({"tr\xC3\xA8s", "bien", kJapanese, kRussian}),
       "game/ui/menu.txt has 4 lines for 3 messages"},
      {"a line after empty ones", MessageText({kTres, kJapanese, kRussian, "", "", "added"}),
       "game/ui/menu.txt has 6 lines for 3 messages"},
      {"blanks count as text", MessageText({kTres, kJapanese, kRussian, " "}),
       "game/ui/menu.txt has 4 lines for 3 messages"},
      {"empty lines at the end are no messages", MessageText({kTres, kJapanese, kRussian, "", "", ""}), ""},
      {"the last line without its line end", "\xEF\xBB\xBF" + kTres + "\r\n" + kJapanese + "\r\n" + kRussian, ""},
  };
  for (const auto& c : cases) {
    for (const std::string option : {"-i", "-u"}) {
      SCOPED_TRACE(c.name + (" " + option));
      fs::remove(dir_ / "game.arc.NEW");
      forge::WriteFile(dir_ / "game.arc.NEW", kEarlier);
      WriteText(c.text);
      const RunResult run = Run(option);
      if (c.error.empty()) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, GameHead() + Lines({"Importing game/ui/menu.txt", "Importing game/tex/logo.tex",
                                                       "Done.", ""}));
        EXPECT_EQ(NewFile(), source_);
      } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, GameHead() + Lines({"Importing game/ui/menu.txt", "ERROR: " + c.error}));
        EXPECT_EQ(NewFile(), kEarlier);
      }
      EXPECT_TRUE(NothingElseBeside());
    }
  }
}

// A mistyped folder would rebuild the archive unchanged; the import stops once the table is
// read, so that a file that is no archive, or a damaged table, still says so first.
TEST_F(Edits, ImportWithoutItsFolderStops) {
  ByteVector inside_table = source_;
  inside_table[8 + 76] = 20;  // the first entry's data offset, into the table
  inside_table[8 + 77] = inside_table[8 + 78] = inside_table[8 + 79] = 0;
  const struct {
    const char* name;
    std::string folder;
    ByteVector archive;
    std::string after_head;  // empty: a file that is no archive
  } cases[] = {
      {"mistyped", "gmae", source_, "ERROR: Cannot open folder \"{DIR}/gmae\". No such file or directory"},
      {"below a missing folder", "mods/game", source_,
       "ERROR: Cannot open folder \"{DIR}/mods/game\". No such file or directory"},
      {"a file", "game.arc", source_, "ERROR: Cannot open folder \"{DIR}/game.arc\". Not a directory"},
      {"with backslashes", "gmae\\ui", source_,
       "ERROR: Cannot open folder \"{DIR}/gmae/ui\". No such file or directory"},
      {"damaged table first", "gmae", inside_table,
       "ERROR: The first entry's data offset (20) lies inside the archive's header or table"},
      {"no archive first", "gmae", B("ARC\0\x06\0\0\0"sv), ""},
  };
  for (const auto& c : cases) {
    for (const std::string option : {"-i", "-u"}) {
      SCOPED_TRACE(c.name + (" " + option));
      forge::WriteFile(dir_ / "game.arc", c.archive);
      const RunResult run = Run(option, c.folder);
      EXPECT_EQ(run.exit_code, 1);
      const std::string folder_name = c.folder.substr(c.folder.find_last_of("/\\") + 1);
      const std::string announcement = "Importing files from " + folder_name + " to game.arc...";
      EXPECT_EQ(run.out, c.after_head.empty()
                             ? Banner() + Lines({announcement, "", "This is not a valid ARC file. Aborting..."}) +
                                   Usage()
                             : ImportHead(folder_name, "game.arc", 2) + Lines({WithDir(c.after_head, dir_.Path())}));
      EXPECT_EQ(NewFile(), kEarlier);
      EXPECT_TRUE(NothingElseBeside());
      EXPECT_FALSE(fs::exists(dir_ / "gmae"));
    }
  }
}

}  // namespace
}  // namespace zarc::e2e
