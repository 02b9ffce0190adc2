// Forking, timing and measuring the peak memory of the benchmark's child processes.
#include "child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>

#include "bench_clock.h"

namespace zarc::bench {

// Flushes every stdio stream before the fork so text still buffered is not written twice, once by
// each process. The child ends with _exit after its own flush, so the parent's atexit handlers and
// static destructors do not run in it; a child killed by a signal or ending with a nonzero status
// makes the parent throw.
void RunInChild(const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int rc = 0;
    try {
      work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zarc_bench: %s\n", error.what());
      rc = 1;
    }
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("generator failed");
  }
}

// The clock starts before the fork, so the time includes forking, starting the copy of this
// program and its own fork and wait, besides the tool's work.
ChildRun RunTool(const std::string& tool, const char* option, const std::string& archive, const std::string& folder,
                 unsigned threads) {
  std::fflush(nullptr);
  const std::string rss_file = archive + ".rss";
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only stdin and stdout go to /dev/null; stderr stays, so the tool's error messages still
    // show.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
    }
    // With 0 the variable is removed rather than left as inherited, so a value in the caller's
    // environment cannot fix the thread count.
    if (threads > 0) {
      setenv("ZARC_THREADS", std::to_string(threads).c_str(), 1);
    } else {
      unsetenv("ZARC_THREADS");
    }
    // Through a fresh copy of this program: a child forked from here would count this
    // process's memory in its own peak.
    execl("/proc/self/exe", "zarc_bench", kSpawnOption, rss_file.c_str(), tool.c_str(), option, archive.c_str(),
          folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  ChildRun run;
  run.ms = NowMs() - start;
  std::ifstream rss(rss_file);
  long kib = 0;
  if (!(rss >> kib)) throw std::runtime_error("no peak memory from the spawned run");
  // ru_maxrss comes in KiB, so 16384 in the file prints as 16.0 MiB.
  run.peak_rss_mib = static_cast<double>(kib) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(tool + " ended with status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return run;
}

// argv[2] is the file for the peak and argv[3] the program, and argv + 3 becomes the program's own
// argv, so its argv[0] is its path. Status 2 means too few arguments, 126 a failed fork or wait,
// and 127 a failed exec. wait4 reports the resource use of that one child, so its maxrss is the
// tool's peak alone.
int Spawn(int argc, char** argv) {
  if (argc < 4) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  std::ofstream(argv[2]) << usage.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

}  // namespace zarc::bench
