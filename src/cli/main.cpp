// Zantobel_ARC_Tool: banner and Readme, then one operation from the command line or the launcher window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/operation.h"
#include "gui/launcher.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace zarc;
  platform::TConsole& console = platform::StandardOutput();
  try {
    try {
      ShowBanner(console, ReadmePath(platform::ExecutablePath()));
    } catch (const TError& error) {
      // A tool installed where it may not write still works.
      platform::WriteErrorLine(std::string(msg::kWarningPrefix) + error.what());
    }

    bool WaitForEnter = false;
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    if (!args.empty()) {
      TArguments arguments;
      arguments.Option = args[0];
      if (args.size() > 1) arguments.InputFile = args[1];
      if (args.size() > 2) arguments.OutputFolder = args[2];
      RunOperation(arguments, console);
    } else {
      const gui::TLauncherOutcome outcome = gui::ShowLauncher(console);
      if (!outcome.unavailable.empty()) {
        console.WriteLine(outcome.unavailable);
        ShowUsage(console);
      }
      WaitForEnter = outcome.WaitForEnter;
    }
    if (WaitForEnter) {
      console.WriteLine("");
      console.WriteLine(msg::kPressEnter);
      platform::ReadLineFromInput();
    }
    if (std::fflush(stdout) != 0) return 1;
    return 0;
  } catch (const std::exception& error) {
    platform::WriteErrorLine(std::string("Fatal error: ") + error.what());
    return 1;
  }
}
