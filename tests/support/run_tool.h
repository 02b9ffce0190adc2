// Runs the built program as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace zarc::e2e {

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// The program under test, as the build made it.
std::string ToolPath();

// Runs executable with args in working_dir; stdin is /dev/null and the environment is the
// caller's without a display, with extra_env ("NAME=value") added or replacing. Throws
// std::runtime_error when the child cannot be started.
RunResult RunTool(const std::vector<std::string>& args, const std::string& working_dir,
                   const std::string& executable = ToolPath(), const std::vector<std::string>& extra_env = {});

}  // namespace zarc::e2e
