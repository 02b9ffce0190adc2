// The launcher of a build without a window toolkit: it only says so.
#include "messages.h"
#include "launcher.h"

namespace zarc::gui {

LauncherOutcome ShowLauncher(Console&, const RunOptions&) { return {msg::kNoWindowInBuild, false, ExitCode::kDone}; }

}  // namespace zarc::gui
