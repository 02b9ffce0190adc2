// The launcher window's handlers with scripted dialogs: cancels, runs, the state table, the link.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_forge.h"
#include "operation.h"
#include "launcher_controller.h"
#include "unit_support.h"

namespace zarc {
namespace {

using gui::LauncherController;
using gui::LauncherState;
using gui::LinkStyle;

// Gives each state a readable name, so log lines and failed comparisons show the state by name.
// The "?" return covers a value outside the listed enumerators.
std::string Name(LauncherState state) {
  switch (state) {
    case LauncherState::Idle: return "Idle";
    case LauncherState::ArchiveDialog: return "ArchiveDialog";
    case LauncherState::FolderDialog: return "FolderDialog";
    case LauncherState::Running: return "Running";
    case LauncherState::Closed: return "Closed";
  }
  return "?";
}

// Answers the dialogs from a script and logs every call with the state it was made in.
class ScriptedView final : public gui::LauncherView {
 public:
  // Each deque holds the answers for one dialog, in the order the dialogs will be shown. An empty
  // optional stands for the user cancelling that dialog.
  std::deque<std::optional<std::string>> archive_answers, folder_answers;
  // Every view call appends one entry here, ending in the controller's state at the time of the
  // call. Tests then check both the order of calls and the state each one was made in.
  std::vector<std::string> log;
  // The blanks around the caption let the link tests see that the controller trims it before
  // opening.
  std::string caption = " https://zantobel.example/arc-tool ";
  // Lets a test make OpenAddress report failure to the controller.
  bool open_succeeds = true;
  // Must be set before any logged call, because Log dereferences it to read the state. Fixture and
  // the run test set it right after constructing the controller.
  const LauncherController* controller = nullptr;

  // Logs the filter and title the controller passed, so an expected line such as kArchiveDialog
  // pins both strings as well as the state.
  std::optional<std::string> ChooseArchive(std::string_view filter, std::string_view title) override {
    Log("archive dialog [" + std::string(filter) + "] [" + std::string(title) + "]");
    return Next(archive_answers);
  }
  std::optional<std::string> ChooseFolder(std::string_view title) override {
    Log("folder dialog [" + std::string(title) + "]");
    return Next(folder_answers);
  }
  void Hide() override { Log("hide"); }
  void Close() override { Log("close"); }
  void SetLinkStyle(LinkStyle style) override {
    // Only Bold is told apart; every other style is logged as the hover style.
    Log(style == LinkStyle::Bold ? "style bold" : "style bold italic underline");
  }
  // Read by the controller when the link is clicked; tests replace it to see which address gets
  // opened.
  std::string LinkCaption() const override { return caption; }
  bool OpenAddress(const std::string& address) override {
    Log("open [" + address + "]");
    return open_succeeds;
  }

  // Builds entries such as "hide in Running", which is how the tests see that the window hides
  // only after it has entered Running.
  void Log(const std::string& call) { log.push_back(call + " in " + Name(controller->State())); }

 private:
  // Pops the next scripted answer. A dialog with no answer left fails the test but still returns a
  // cancel, so the controller carries on and the log shows what followed.
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) {
      ADD_FAILURE() << "a dialog was shown that the script did not expect";
      return std::nullopt;
    }
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A controller on a scripted view whose dispatcher logs what it was asked to run.
struct Fixture {
  ScriptedView view;
  // Logs the arguments it received and whether WaitForEnter is already true, then returns kFailed.
  // That lets the tests tell this run's code apart from the kDone a window reports when nothing
  // ran.
  LauncherController controller{view, [this](const OperationArguments& a) {
                                   view.Log("run " + a.Option + " [" + a.InputFile + "] [" + a.OutputFolder + "]" +
                                            (controller.WaitForEnter() ? " waiting" : " not waiting"));
                                   return ExitCode::kFailed;
                                 }};
  // The lambda captures this and view is declared before controller, so both exist once
  // construction ends. The back pointer lets the view log states.
  Fixture() { view.controller = &controller; }
};

// Expected log lines, each already ending in its state. The archive dialog carries the same filter
// and title whether Export or Import opened it.
const std::string kArchiveDialog = "archive dialog [ARC Files (*.arc)|*.arc] [Select the ARC file] in ArchiveDialog";
const std::string kFolderDialog = "folder dialog [Select the folder] in FolderDialog";
const std::string kHide = "hide in Running";
const std::string kClose = "close in Closed";
// " waiting" means WaitForEnter was already true inside the dispatcher, so the controller must set
// it before starting the run.
std::string Run(const std::string& option, const std::string& archive, const std::string& folder) {
  return "run " + option + " [" + archive + "] [" + folder + "] waiting in Running";
}

// The three inputs a row can feed to the controller, applied in order.
enum class Event { Export, Import, CloseBox };

// One row of the state table: the events, the scripted dialog answers, the full expected view log,
// the final state, and the arguments the controller should hold afterwards.
struct WindowCase {
  std::string name;
  std::vector<Event> events;
  std::vector<std::optional<std::string>> archive_answers, folder_answers;
  std::vector<std::string> log;
  LauncherState state;
  OperationArguments arguments;
};

// Makes gtest print a failing row by its name instead of its bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// A default-constructed optional, that is, a cancelled dialog.
const std::optional<std::string> kCancel;

// The rows follow the window's state table: idle -> archive dialog -> folder dialog ->
// running -> closed, with a cancel back to idle from either dialog and the close box from idle.
std::vector<WindowCase> WindowCases() {
  using enum Event;
  // Nothing is read from these paths; the dialogs are scripted and the dispatcher only logs them.
  const std::string arc = "/games/data/title.arc";
  const std::string out = "/games/out";
  return {
      {"ExportCancelAtArchiveDialog", {Export}, {kCancel}, {}, {kArchiveDialog}, LauncherState::Idle, {"-e", "", ""}},
      {"ImportCancelAtArchiveDialog", {Import}, {kCancel}, {}, {kArchiveDialog}, LauncherState::Idle, {"-i", "", ""}},
      // The option and archive keep their new values; the next click sets them afresh.
      {"ExportCancelAtFolderDialog", {Export}, {arc}, {kCancel}, {kArchiveDialog, kFolderDialog},
       LauncherState::Idle, {"-e", arc, ""}},
      {"ImportCancelAtFolderDialog", {Import}, {arc}, {kCancel}, {kArchiveDialog, kFolderDialog},
       LauncherState::Idle, {"-i", arc, ""}},
      {"ExportRun", {Export}, {arc}, {out}, {kArchiveDialog, kFolderDialog, kHide, Run("-e", arc, out), kClose},
       LauncherState::Closed, {"-e", arc, out}},
      {"ImportRun", {Import}, {arc}, {out}, {kArchiveDialog, kFolderDialog, kHide, Run("-i", arc, out), kClose},
       LauncherState::Closed, {"-i", arc, out}},
      // The archive dialog has its filter and title also after a cancelled Import.
      {"ExportAfterImportCancelledAtFolder", {Import, Export}, {arc, "/b.arc"}, {kCancel, out},
       {kArchiveDialog, kFolderDialog, kArchiveDialog, kFolderDialog, kHide, Run("-e", "/b.arc", out), kClose},
       LauncherState::Closed, {"-e", "/b.arc", out}},
      {"ImportAfterExportCancelledAtArchive", {Export, Import}, {kCancel, arc}, {out},
       {kArchiveDialog, kArchiveDialog, kFolderDialog, kHide, Run("-i", arc, out), kClose}, LauncherState::Closed,
       {"-i", arc, out}},
      {"CloseBoxWhenIdle", {CloseBox}, {}, {}, {"close in Closed"}, LauncherState::Closed, {}},
      {"CloseBoxAfterCancels", {Export, Import, CloseBox}, {kCancel, arc}, {kCancel},
       {kArchiveDialog, kArchiveDialog, kFolderDialog, "close in Closed"}, LauncherState::Closed, {"-i", arc, ""}},
      // At most one run per window: what the toolkit still delivers after it changes nothing.
      {"EventsAfterRunIgnored", {Export, Import, Export, CloseBox}, {arc}, {out},
       {kArchiveDialog, kFolderDialog, kHide, Run("-e", arc, out), kClose}, LauncherState::Closed, {"-e", arc, out}},
      {"ClicksAfterCloseIgnored", {CloseBox, Export, Import}, {}, {}, {"close in Closed"}, LauncherState::Closed, {}},
  };
}

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, FollowsTheStateTable) {
  const WindowCase& c = GetParam();
  Fixture f;
  f.view.archive_answers.assign(c.archive_answers.begin(), c.archive_answers.end());
  f.view.folder_answers.assign(c.folder_answers.begin(), c.folder_answers.end());

  // Each handler runs its dialogs, and any run, before returning, so events are applied strictly
  // one after another.
  for (Event event : c.events) {
    switch (event) {
      case Event::Export: f.controller.btn_ExportClick(); break;
      case Event::Import: f.controller.btn_ImportClick(); break;
      case Event::CloseBox: f.controller.CloseRequest(); break;
    }
  }

  EXPECT_EQ(f.view.log, c.log);
  // Compared by name so that a mismatch prints readable states.
  EXPECT_EQ(Name(f.controller.State()), Name(c.state));
  // True exactly when the window closed after a run.
  const bool ran = c.state == LauncherState::Closed && !c.arguments.OutputFolder.empty();
  EXPECT_EQ(f.controller.WaitForEnter(), ran);
  // The code of the run the window started; none started, a closed window reports success.
  EXPECT_EQ(f.controller.RunExitCode(), ran ? ExitCode::kFailed : ExitCode::kDone);
  // Compared field by field. Cancel rows expect the values chosen before the cancel to stay; for
  // example, ExportCancelAtFolderDialog keeps "-e" and the archive but has an empty folder.
  EXPECT_EQ(f.controller.Arguments().Option, c.arguments.Option);
  EXPECT_EQ(f.controller.Arguments().InputFile, c.arguments.InputFile);
  EXPECT_EQ(f.controller.Arguments().OutputFolder, c.arguments.OutputFolder);
  EXPECT_TRUE(f.view.archive_answers.empty() && f.view.folder_answers.empty()) << "unused dialog answers";
}

// Each row's name becomes the test name, so row names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Launcher, WindowTest, ::testing::ValuesIn(WindowCases()),
                         [](const auto& info) { return info.param.name; });

// Two moves in a row each log the hover style, so the style is set on every move, not only on
// entering. Leaving restores Bold.
TEST(LauncherLinkTest, StyleFollowsTheMouse) {
  Fixture f;
  f.controller.lbl_QuorlMouseMove();
  f.controller.lbl_QuorlMouseMove();
  f.controller.lbl_QuorlMouseLeave();
  f.controller.lbl_QuorlMouseMove();
  EXPECT_EQ(f.view.log, (std::vector<std::string>{"style bold italic underline in Idle",
                                                  "style bold italic underline in Idle", "style bold in Idle",
                                                  "style bold italic underline in Idle"}));
}

// A failed open leaves the controller in Idle, and the next click still shows the archive dialog.
TEST(LauncherLinkTest, FailureToOpenIsIgnored) {
  Fixture f;
  f.view.open_succeeds = false;
  f.controller.lbl_QuorlClick();
  // Set only after the link click, since that click shows no dialog.
  f.view.archive_answers = {kCancel};
  f.controller.btn_ExportClick();
  EXPECT_EQ(f.view.log, (std::vector<std::string>{"open [https://zantobel.example/arc-tool] in Idle", kArchiveDialog}));
  EXPECT_EQ(Name(f.controller.State()), "Idle");
}

// The caption shown by the view, and the address expected to be opened from it.
struct CaptionCase {
  std::string name;
  std::string caption;
  std::string opened;
};

void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class LinkClickTest : public ::testing::TestWithParam<CaptionCase> {};

// Each click logs exactly one open call in Idle. An all-blank caption, as in OnlyBlanks, still
// leads to an open call, with an empty address.
TEST_P(LinkClickTest, OpensTheTrimmedCaption) {
  Fixture f;
  f.view.caption = GetParam().caption;
  f.controller.lbl_QuorlClick();
  EXPECT_EQ(f.view.log, std::vector<std::string>{"open [" + GetParam().opened + "] in Idle"});
}

// The rows show that bytes up to and including the blank are trimmed from both ends, while DEL
// (0x7F) is not. In ControlCharacters the final newline goes, but the DEL before it stops the
// trimming, and the inner control bytes and blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Launcher, LinkClickTest,
    ::testing::ValuesIn(std::vector<CaptionCase>{
        {"OneBlankEachEnd", " https://zantobel.example/arc-tool ", "https://zantobel.example/arc-tool"},
        {"ControlCharacters", "\t\r\n\x01https://a.example/x y\x1f \x7f\n", "https://a.example/x y\x1f \x7f"},
        {"NothingToTrim", "https://a.example/", "https://a.example/"},
        {"OnlyBlanks", " \t ", ""},
        // ByteVector of UTF-8 sequences are no control characters, also where char is signed.
        {"NonAsciiAtTheEnds", "\xC3\xA9https://a.example/\xC3\xA9 ", "\xC3\xA9https://a.example/\xC3\xA9"},
    }),
    [](const auto& info) { return info.param.name; });

// Each "description|pattern" pair becomes a "description\tpattern" line, with pairs joined by
// newlines. A parenthesised copy of the exact pattern is cut from the description, leaving its
// blank, so "ARC Files (*.arc)" becomes "ARC Files ".
TEST(LauncherTextTest, FilterInFltkForm) {
  struct Case {
    std::string filter, fltk;
  };
  const std::vector<Case> cases = {
      {"ARC Files (*.arc)|*.arc", "ARC Files \t*.arc"},
      {"Text|*.txt", "Text\t*.txt"},
      {"ARC Files (*.arc)|*.arc|All files (*)|*", "ARC Files \t*.arc\nAll files \t*"},
      // Only the pattern itself in parentheses is FLTK's to add.
      {"Pictures (*.png)|*.{png,jpg}", "Pictures (*.png)\t*.{png,jpg}"},
      {"(*.arc)|*.arc", "\t*.arc"},
      {"", ""},
  };
  // The source filter is streamed on failure so the failing row can be seen.
  for (const Case& c : cases) EXPECT_EQ(gui::ToFltkFilter(c.filter), c.fltk) << c.filter;
}

// Even an empty caption gets both blanks, giving two.
TEST(LauncherTextTest, CaptionsHaveOneBlankAtEachEnd) {
  EXPECT_EQ(gui::PaddedCaption("by Zantobel"), " by Zantobel ");
  EXPECT_EQ(gui::PaddedCaption(""), "  ");
}

// The window's runs go through the real dispatcher with the paths the dialogs gave, and the
// window reports the code of the run it started.
TEST(LauncherRunTest, ExportThenImportThroughTheDispatcher) {
  testing::TempDir dir;
  const std::string archive = dir / "sample.arc";
  const std::string folder = dir / "out";
  // A single-entry archive whose entry name has no extension; the export row still expects the
  // file under a .tex name.
  forge::WriteFile(archive, forge::BuildArc({forge::Entry("ui\\tex\\logo", forge::ToBytes("TEX\x01picture"))}));

  struct RunCase {
    std::string option, archive, last_line, last_file;
    ExitCode code;
  };
  // Import writes the rebuilt archive beside the source with ".NEW" appended. The missing-archive
  // row expects kFailed and no file to check.
  const RunCase cases[] = {
      {"-e", archive, "Done.", folder + "/ui/tex/logo.tex", ExitCode::kDone},
      {"-i", archive, "Done.", archive + ".NEW", ExitCode::kDone},
      {"-e", dir / "missing.arc", "ERROR: Cannot open file \"" + dir / "missing.arc\". No such file or directory", "",
       ExitCode::kFailed},
  };
  // Each case gets its own view, console and controller, since a window starts at most one run, as
  // EventsAfterRunIgnored shows.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.option + " " + c.archive);
    ScriptedView view;
    testing::CaptureConsole console;
    // The real dispatcher writes to the captured console, so the test reads the operation's own
    // output lines.
    LauncherController controller(view, [&console](const OperationArguments& a) { return RunOperation(a, console, RunOptions{}); });
    view.controller = &controller;
    view.archive_answers = {c.archive};
    view.folder_answers = {folder};
    if (c.option == "-e") {
      controller.btn_ExportClick();
    } else {
      controller.btn_ImportClick();
    }
    // An assertion, so that the index below is never taken on empty output.
    ASSERT_FALSE(console.lines.empty());
    const bool done = c.code == ExitCode::kDone;
    // "Done." is followed by an empty line; an error line ends the output.
    EXPECT_EQ(console.lines[console.lines.size() - (done ? 2 : 1)], c.last_line);
    if (!c.last_file.empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(c.last_file)) << c.last_file;
    }
    // True in every case, the failed run included: any run the window started sets it.
    EXPECT_TRUE(controller.WaitForEnter());
    EXPECT_EQ(controller.RunExitCode(), c.code);
  }
  // Relies on the cases running in order. Import reads the folder the export row wrote, and
  // importing that unchanged folder rebuilds a byte-identical archive.
  EXPECT_EQ(forge::ReadFile(archive + ".NEW"), forge::ReadFile(archive));
}

}  // namespace
}  // namespace zarc
