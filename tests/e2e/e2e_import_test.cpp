// Import through the real program: the round trip, edits, and runs that must leave no .NEW.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// The GMD and the texture have backslash names, which export as folders (ui/menu.txt); the SRQR
// content is exported with a .srq extension.
std::vector<forge::ArcEntrySpec> Entries() {
  forge::GmdSpec menu;
  menu.messages = {"Start", "Two\r\nlines", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};
  return {
      forge::Entry("ui\\menu", forge::BuildGmd(menu)),
      forge::Entry("tex\\logo", B("TEX\0pixels"sv)),
      forge::Entry("sound", B("SRQRsamples")),
  };
}

// SetUp builds and writes game.arc, keeps its bytes in source_, and exports it into the game
// folder; each test then edits that folder and imports from it.
class ImportRun : public ::testing::Test {
 public:
  void SetUp() override {
    source_ = forge::BuildArc(Entries());
    forge::WriteFile(dir_ / "game.arc", source_);
    const RunResult exported = RunTool({"-e", "game.arc", "game"}, dir_.Path());
    ASSERT_EQ(exported.exit_code, 0) << exported.out;
  }
  // Defaults to -i; FailedRunsKeepAnEarlierNewFile also runs every case with -u.
  RunResult Import(const char* option = "-i") { return RunTool({option, "game.arc", "game"}, dir_.Path()); }
  // Files beside the archive other than the archive, its .NEW and the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_.Path())) {
      const std::string name = item.path().filename().string();
      if (name != "game.arc" && name != "game.arc.NEW" && name != "game") names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
  ByteVector source_;
};

// With nothing edited, the rebuilt archive must equal the source byte for byte, the source must be
// left as it was, and nothing else may appear beside it.
TEST_F(ImportRun, UneditedFolderRebuildsTheSameBytes) {
  const RunResult run = Import();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, ImportHead("game", "game.arc", 3) +
                         Lines({"Importing game/ui/menu.txt", "Importing game/tex/logo.tex", "Importing game/sound.srq",
                                "Done.", ""}));
  EXPECT_EQ(forge::ReadFile(dir_ / "game.arc.NEW"), source_);
  EXPECT_EQ(forge::ReadFile(dir_ / "game.arc"), source_);
  EXPECT_TRUE(Leftovers().empty());

  // A second run replaces the first one's file.
  forge::WriteFile(dir_ / "game.arc.NEW", B("stale"));
  EXPECT_EQ(Import().exit_code, 0);
  EXPECT_EQ(forge::ReadFile(dir_ / "game.arc.NEW"), source_);
}

TEST_F(ImportRun, EditsAndMissingFiles) {
  // A worked edit: the leading BOM is dropped, </n> turns into CRLF, and the blank line becomes an
  // empty message, which gives {"Go\r\nnow", "", "ü"} below.
  forge::WriteFile(dir_ / "game/ui/menu.txt", B("\xEF\xBB\xBFGo</n>now\r\n\r\n\xC3\xBC"));
  // A missing file gets no Importing line, and its entry stays as stored (expected[1] is left
  // unchanged).
  fs::remove(dir_ / "game/tex/logo.tex");
  forge::WriteFile(dir_ / "game/sound.srq", B("new sound"));
  const RunResult run = Import();
  EXPECT_EQ(run.out, ImportHead("game", "game.arc", 3) +
                         Lines({"Importing game/ui/menu.txt", "Importing game/sound.srq", "Done.", ""}));

  forge::GmdSpec menu;
  menu.messages = {"Go\r\nnow", "", "\xC3\xBC"};
  std::vector<forge::ArcEntrySpec> expected = Entries();
  expected[0] = forge::Entry("ui\\menu", forge::BuildGmd(menu));
  expected[2] = forge::Entry("sound", B("new sound"));
  EXPECT_EQ(forge::ReadFile(dir_ / "game.arc.NEW"), forge::BuildArc(expected));
}

TEST_F(ImportRun, FailedRunsKeepAnEarlierNewFile) {
  struct Case {
    const char* name;
    std::function<void(ImportRun&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"too few lines", [](ImportRun& t) { forge::WriteFile(t.dir_ / "game/ui/menu.txt", B("\xEF\xBB\xBFone\r\n")); },
       "List index out of bounds (1)"},
      {"archive cut short", [](ImportRun& t) {
         // Cutting the last 3 bytes makes the import fail while it reads the archive.
         const ByteVector cut(t.source_.begin(), t.source_.end() - 3);
         forge::WriteFile(t.dir_ / "game.arc", cut);
       },
       "Stream read error"},
      // A stream that ends before its end is damaged: the half that inflates is not packed.
      {"an entry's stream cut short", [](ImportRun& t) {
         std::vector<forge::ArcEntrySpec> entries = Entries();
         // Halving the texture's stored stream damages one entry while the archive around it stays
         // whole.
         entries[1].stored.resize(entries[1].stored.size() / 2);
         forge::WriteFile(t.dir_ / "game.arc", forge::BuildArc(entries));
       },
       "Stream read error"},
  };
  const ByteVector earlier = B("an earlier result");
  for (const Case& c : cases) {
    for (const char* option : {"-i", "-u"}) {
      // SetUp runs again on the same dir_ for each case and option, which restores game.arc and
      // the export after an earlier arrange changed them.
      SetUp();
      forge::WriteFile(dir_ / "game.arc.NEW", earlier);
      c.arrange(*this);
      const RunResult run = Import(option);
      EXPECT_EQ(run.exit_code, 1) << c.name << option;
      EXPECT_TRUE(run.out.ends_with("ERROR: " + c.error + "\n")) << c.name << option << "\n" << run.out;
      // A failed run must leave a .NEW from before untouched and create no other file.
      EXPECT_EQ(forge::ReadFile(dir_ / "game.arc.NEW"), earlier) << c.name << option;
      EXPECT_TRUE(Leftovers().empty()) << c.name << option;
    }
  }
}

// The error comes only after every entry has been read, when the .NEW is created; the directory
// must stay where it was.
TEST_F(ImportRun, NewPathIsAFolder) {
  fs::create_directory(dir_ / "game.arc.NEW");
  const RunResult run = Import();
  EXPECT_EQ(run.out, ImportHead("game", "game.arc", 3) +
                         Lines({"Importing game/ui/menu.txt", "Importing game/tex/logo.tex", "Importing game/sound.srq",
                                "ERROR: Cannot create file \"" + (dir_ / "game.arc.NEW") + "\". Is a directory"}));
  EXPECT_TRUE(fs::is_directory(dir_ / "game.arc.NEW"));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ImportRun, FolderOfTheArchiveNotWritable) {
  // As root, write permission is no obstacle: the program runs as nobody instead.
  const bool as_root = ::geteuid() == 0;
  if (as_root && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
  const std::string tool_copy = dir_ / "tool";
  // The tool runs from a copy in dir_ with mode 0755, so that the user 65534 can execute it too.
  fs::copy_file(ToolPath(), tool_copy);
  ::chmod(dir_.Path().c_str(), 0555);
  ::chmod(tool_copy.c_str(), 0755);
  // Everything the import reads stays readable to other users; only dir_ itself loses write
  // permission.
  for (const auto& item : fs::recursive_directory_iterator(dir_ / "game")) {
    ::chmod(item.path().c_str(), item.is_directory() ? 0755 : 0644);
  }
  ::chmod((dir_ / "game").c_str(), 0755);
  ::chmod((dir_ / "game.arc").c_str(), 0644);

  std::vector<std::string> args = {"-i", "game.arc", "game"};
  std::string executable = tool_copy;
  if (as_root) {
    // Under root, setpriv starts the copy as user and group 65534 with no extra groups.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tool_copy});
    executable = "/usr/bin/setpriv";
  }
  const RunResult run = RunTool(args, dir_.Path(), executable);
  ::chmod(dir_.Path().c_str(), 0700);
  // The folder is made writable again before any check, so TempDir can remove it even if one of
  // them fails.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, ImportHead("game", "game.arc", 3) +
                         Lines({"Importing game/ui/menu.txt", "Importing game/tex/logo.tex", "Importing game/sound.srq",
                                "ERROR: Cannot create file \"" + (dir_ / "game.arc.NEW") + "\". Permission denied"}));
  EXPECT_FALSE(fs::exists(dir_ / "game.arc.NEW"));
  std::vector<std::string> left = Leftovers();
  // The tool copy is expected beside the archive and is not a leftover.
  std::erase(left, "tool");
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace zarc::e2e
