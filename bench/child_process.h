// Child processes of the benchmark: work kept out of its memory, and timed runs of the program.
#pragma once

#include <functional>
#include <string>

namespace zarc::bench {

// First argument of the benchmark's own copy that runs the program and reports its peak memory.
inline constexpr char kSpawnOption[] = "--spawn";

// Runs work in a child process, so that its memory stays out of this process's peak; throws
// when the child fails.
void RunInChild(const std::function<void()>& work);

struct ChildRun {
  double ms = 0;
  double peak_rss_mib = 0;
};

// Runs `tool option archive folder` and times it; threads 0 leaves the thread count to the
// program. Throws when the program fails.
ChildRun RunTool(const std::string& tool, const char* option, const std::string& archive, const std::string& folder,
                 unsigned threads);

// zarc_bench --spawn RSSFILE PROGRAM ARGS...: runs the program and writes its peak resident
// memory in KiB to RSSFILE; the exit code is the program's.
int Spawn(int argc, char** argv);

}  // namespace zarc::bench
