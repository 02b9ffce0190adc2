// Zantobel_ARC_Tool: banner and Readme, then one operation from the command line or the launcher window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "arc_cipher.h"
#include "error.h"
#include "messages.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "launcher.h"
#include "platform.h"

int main(int argc, char** argv) {
  using namespace zarc;
  platform::InitializeProcess();
  Console& console = platform::StandardOutput();
  RunOptions options;
  // ZARC_THREADS=1 runs everything on one thread; unset, every hardware thread works.
  options.threads = ThreadsFromSetting(platform::EnvironmentVariable("ZARC_THREADS").value_or(""));
  // The key of an encrypted archive of no game the tool knows.
  options.arc_key = platform::EnvironmentVariable(std::string(kArcKeyVariable));
  try {
    try {
      ShowBanner(console, ReadmePath(platform::ExecutablePath()));
    } catch (const Error& error) {
      // A tool installed where it may not write still works.
      platform::WriteErrorLine(std::string(msg::kWarningPrefix) + error.what());
    }

    bool WaitForEnter = false;
    ExitCode exit_code = ExitCode::kDone;
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    if (!args.empty()) {
      exit_code = RunCommandLine(args, console, options);
    } else {
      const gui::LauncherOutcome outcome = gui::ShowLauncher(console, options);
      if (!outcome.unavailable.empty()) {
        console.WriteLine(outcome.unavailable);
        ShowUsage(console);
      }
      WaitForEnter = outcome.WaitForEnter;
      exit_code = outcome.exit_code;
    }
    if (WaitForEnter) {
      console.WriteLine("");
      console.WriteLine(msg::kPressEnter);
      platform::ReadLineFromInput();
    }
    if (std::fflush(stdout) != 0) return static_cast<int>(ExitCode::kFailed);
    return static_cast<int>(exit_code);
  } catch (const std::exception& error) {
    platform::WriteErrorLine(std::string("Fatal error: ") + error.what());
    return 1;
  }
}
