// The launcher window's handlers, apart from any window toolkit: dialogs, the run, the link.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "operation.h"

namespace zarc::gui {

enum class LauncherState { Idle, ArchiveDialog, FolderDialog, Running, Closed };

enum class LinkStyle { Bold, BoldItalicUnderline };

// What the handlers ask of the window, its controls and dialogs.
class LauncherView {
 public:
  virtual ~LauncherView() = default;
  // Shows the archive dialog; the chosen file's full path, or nothing when cancelled.
  // filter is in the "Description|Pattern" form.
  virtual std::optional<std::string> ChooseArchive(std::string_view filter, std::string_view title) = 0;
  // Shows the folder dialog; the chosen folder's full path, or nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(std::string_view title) = 0;
  virtual void Hide() = 0;
  // Ends the window's modal display.
  virtual void Close() = 0;
  virtual void SetLinkStyle(LinkStyle style) = 0;
  virtual std::string LinkCaption() const = 0;
  // Hands the address to the desktop's handler; false when that failed.
  virtual bool OpenAddress(const std::string& address) = 0;
};

// The dispatcher as the window calls it.
using RunCallback = std::function<ExitCode(const OperationArguments&)>;

class LauncherController {
 public:
  LauncherController(LauncherView& view, RunCallback run);

  void btn_ExportClick();
  void btn_ImportClick();
  void lbl_QuorlMouseMove();
  void lbl_QuorlMouseLeave();
  void lbl_QuorlClick();
  // The close box, the system menu's Close or Alt+F4.
  void CloseRequest();

  LauncherState State() const { return state_; }
  const OperationArguments& Arguments() const { return arguments_; }
  // True exactly when the window closed after a run.
  bool WaitForEnter() const { return wait_for_enter_; }
  // The run's code; kDone before any run.
  ExitCode RunExitCode() const { return exit_code_; }

 private:
  void StartRun(std::string_view option);

  LauncherView& view_;
  RunCallback run_;
  LauncherState state_ = LauncherState::Idle;
  OperationArguments arguments_;
  bool wait_for_enter_ = false;
  ExitCode exit_code_ = ExitCode::kDone;
};

// The text without the blanks and control characters at both ends.
std::string TrimCaption(std::string_view caption);

// A caption with one blank at each end, as the labels show their texts.
std::string PaddedCaption(std::string_view text);

// "Description|Pattern|Description|Pattern" as FLTK's chooser wants it:
// "Description\tPattern\nDescription\tPattern", where a description that ends with
// "(Pattern)" loses it, since FLTK shows the pattern after the description.
std::string ToFltkFilter(std::string_view filter);

}  // namespace zarc::gui
