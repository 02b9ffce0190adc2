// The launcher of a build without a window toolkit: it only says so.
#include "core/messages.h"
#include "gui/launcher.h"

namespace zarc::gui {

TLauncherOutcome ShowLauncher(platform::TConsole&) { return {msg::kNoWindowInBuild, false}; }

}  // namespace zarc::gui
