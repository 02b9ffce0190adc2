// fork/exec with both output pipes drained together, so neither can fill up and block.
#include "support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

// This is the process environment; it is copied below into the child's list without the display
// variables.
extern char** environ;

namespace zarc::e2e {

namespace {

// errno is read when the message is built, so this must run straight after the call that failed.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Setting each end to -1 makes a second call harmless and marks the end as closed.
void ClosePipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

std::string ToolPath() { return ZARC_TOOL_PATH; }

RunResult RunTool(const std::vector<std::string>& args, const std::string& working_dir, const std::string& executable,
                   const std::vector<std::string>& extra_env) {
  // Everything the child needs is prepared before fork: after it only exec-safe calls.
  std::vector<std::string> storage;
  storage.push_back(executable);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into storage's strings, so storage must not grow after this point.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The caller's environment without a display: a launcher window would wait for a user.
  std::vector<std::string> env_storage(extra_env);
  // Names are compared with their '=', so "DISPLAY=" does not match "DISPLAYX". An inherited entry
  // is dropped when extra_env already names it, and extra_env comes first.
  auto replaced = [&](std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, equals + 1);
    if (name == "DISPLAY=" || name == "WAYLAND_DISPLAY=") return true;
    for (const std::string& extra : extra_env) {
      if (extra.starts_with(name)) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) env_storage.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC closes the original pipe ends at exec; the copies dup2 puts on 1 and 2 do not carry
  // the flag, so they survive.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) Fail("pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ClosePipe(out_pipe);
    Fail("pipe");
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    ClosePipe(out_pipe);
    ClosePipe(err_pipe);
    Fail("fork");
  }
  // Any setup failure exits with 127, the same code a failed execve gives, so the parent cannot
  // tell them apart.
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0 ||
        ::chdir(working_dir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  // Both pipes are read as data arrives; EOF, or a read error, closes that end and decrements
  // open_count.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    // A poll failure other than EINTR stops collecting, so the output may be partial.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      // An interrupted read is simply retried at the next poll.
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  // Closes any end still open after poll failed.
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int status = 0;
  // The child is reaped only after its pipes are drained, so it cannot block forever on a full
  // pipe while the parent waits.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  // A child killed by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace zarc::e2e
