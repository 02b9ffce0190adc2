// The launcher window as the program entry starts it.
#pragma once

#include <string_view>

#include "console.h"
#include "operation.h"

namespace zarc::gui {

struct LauncherOutcome {
  // Empty when the window was shown; otherwise the line that says why it could not be.
  std::string_view unavailable;
  // True exactly when the window closed after a run.
  bool WaitForEnter = false;
  // The run's code; kDone when the window closed without one.
  ExitCode exit_code = ExitCode::kDone;
};

// Shows the launcher window until it closes; its runs work with options and write their lines
// to console.
LauncherOutcome ShowLauncher(Console& console, const RunOptions& options);

}  // namespace zarc::gui
