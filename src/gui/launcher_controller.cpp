// The launcher window's handlers: the steps of Export, Import and the link label.
#include "launcher_controller.h"

#include <utility>

#include "messages.h"

namespace zarc::gui {

LauncherController::LauncherController(LauncherView& view, RunCallback run) : view_(view), run_(std::move(run)) {}

void LauncherController::btn_ExportClick() { StartRun("-e"); }

void LauncherController::btn_ImportClick() { StartRun("-i"); }

void LauncherController::StartRun(std::string_view option) {
  // A click that the toolkit still delivers after the run must not start a second one.
  if (state_ != LauncherState::Idle) return;
  arguments_.Option = option;

  state_ = LauncherState::ArchiveDialog;
  std::optional<std::string> archive = view_.ChooseArchive(msg::kArcFilter, msg::kArchiveDialogTitle);
  if (!archive) {
    state_ = LauncherState::Idle;
    return;
  }
  arguments_.InputFile = std::move(*archive);

  state_ = LauncherState::FolderDialog;
  std::optional<std::string> folder = view_.ChooseFolder(msg::kFolderDialogTitle);
  if (!folder) {
    state_ = LauncherState::Idle;
    return;
  }
  arguments_.OutputFolder = std::move(*folder);

  state_ = LauncherState::Running;
  view_.Hide();
  wait_for_enter_ = true;
  exit_code_ = run_(arguments_);
  state_ = LauncherState::Closed;
  view_.Close();
}

void LauncherController::lbl_QuorlMouseMove() { view_.SetLinkStyle(LinkStyle::BoldItalicUnderline); }

void LauncherController::lbl_QuorlMouseLeave() { view_.SetLinkStyle(LinkStyle::Bold); }

void LauncherController::lbl_QuorlClick() {
  // A failure to open the address is not the user's concern here.
  (void)view_.OpenAddress(TrimCaption(view_.LinkCaption()));
}

void LauncherController::CloseRequest() {
  if (state_ != LauncherState::Idle) return;
  state_ = LauncherState::Closed;
  view_.Close();
}

std::string TrimCaption(std::string_view caption) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!caption.empty() && blank(caption.front())) caption.remove_prefix(1);
  while (!caption.empty() && blank(caption.back())) caption.remove_suffix(1);
  return std::string(caption);
}

std::string PaddedCaption(std::string_view text) {
  std::string caption(1, ' ');
  caption.append(text);
  caption += ' ';
  return caption;
}

std::string ToFltkFilter(std::string_view filter) {
  std::string result;
  while (!filter.empty()) {
    const std::size_t bar = filter.find('|');
    std::string_view description = filter.substr(0, bar);
    std::string_view pattern;
    if (bar == std::string_view::npos) {
      filter = {};
    } else {
      filter.remove_prefix(bar + 1);
      const std::size_t next = filter.find('|');
      pattern = filter.substr(0, next);
      filter = next == std::string_view::npos ? std::string_view() : filter.substr(next + 1);
    }
    // FLTK appends "(pattern)" to the description itself; FLTK's own chooser would take a
    // second pair of parentheses as part of the pattern and then match nothing.
    std::string shown(1, '(');
    shown.append(pattern);
    shown += ')';
    if (!pattern.empty() && description.ends_with(shown)) description.remove_suffix(shown.size());
    if (!result.empty()) result += '\n';
    result.append(description);
    result += '\t';
    result.append(pattern);
  }
  return result;
}

}  // namespace zarc::gui
