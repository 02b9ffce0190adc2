// Import ended by a signal while it writes the new archive: nothing of the run is left beside
// the archive, and an earlier .NEW stays byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "support/e2e_support.h"

extern char** environ;

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using Clock = std::chrono::steady_clock;

// Far longer than any run takes, even sanitized on a busy machine.
constexpr auto kPatience = 180s;

// Incompressible, so that deflating it keeps one thread busy for seconds.
ByteVector Noise(std::string_view magic, std::size_t size, std::uint32_t seed) {
  ByteVector out = B(magic);
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return out;
}

// A small first entry with a file to import, whose line shows that the new archive is being
// written; behind it 48 MiB that are deflated again from the stored content.
const ByteVector& Archive() {
  static const ByteVector arc = [] {
    std::vector entries{forge::Entry("first", B("TEX\0first"sv))};
    for (std::uint32_t i = 0; i < 24; ++i) {
      entries.push_back(forge::Entry("big" + std::to_string(i), Noise("BIG", 2 << 20, i + 1)));
    }
    return forge::BuildArc(entries);
  }();
  return arc;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;
#endif

// Makes the system refuse files without a name from here on, in this process and what it
// executes, as a file system without them does. Called between fork and exec.
bool RefuseUnnamedFiles() {
  if (kAuditArch == 0) return false;
#ifdef __NR_open
  constexpr std::uint32_t kOpen = __NR_open;
#else
  constexpr std::uint32_t kOpen = __NR_openat;
#endif
  constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  // The low half of an argument, on the little-endian machines above.
  constexpr auto kArgument = [](int i) { return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i); };
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 8),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument(2)),
      BPF_STMT(BPF_JMP | BPF_JA, 2),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument(1)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

constexpr int kNoFilterExit = 125;

// The tool importing in dir on one thread, its output on a terminal so that each line arrives
// as it is printed.
class ImportProcess {
 public:
  ImportProcess(const std::string& dir, bool named_only) {
    std::vector<std::string> storage = {ToolPath(), "-i", "game.arc", "game"};
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = {"ZARC_THREADS=1"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("ZARC_THREADS=") && !text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=")) {
        env_storage.emplace_back(text);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char terminal[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, terminal, sizeof terminal) != 0) {
      throw std::runtime_error("no terminal: "s + std::strerror(errno));
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork: "s + std::strerror(errno));
    if (pid_ == 0) {
      // Whatever the test runner ignored or blocked, the tool starts as from a shell.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
      const int input = ::open("/dev/null", O_RDONLY);
      const int output = ::open(terminal, O_RDWR | O_NOCTTY);
      if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 ||
          ::chdir(dir.c_str()) != 0) {
        ::_exit(127);
      }
      if (named_only && !RefuseUnnamedFiles()) ::_exit(kNoFilterExit);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  ~ImportProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  ImportProcess(const ImportProcess&) = delete;
  ImportProcess& operator=(const ImportProcess&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // Reads output until it holds text; false when the output ends first or time runs out.
  bool WaitForOutput(std::string_view text) {
    const auto deadline = Clock::now() + kPatience;
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  // The wait status once the process has ended; nothing when it outlasts the patience.
  std::optional<int> Wait() {
    const auto deadline = Clock::now() + kPatience;
    // The terminal's output ends when the process does.
    while (ReadSome(deadline)) {
    }
    if (Clock::now() >= deadline) return std::nullopt;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;
    }
    status_ = status;
    return status_;
  }

 private:
  bool ReadSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wanted = {master_, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;  // EIO: no process holds the terminal any more
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal "s + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with("game.arc.NEW.")) names.push_back(name);
  }
  return names;
}

struct Interruption {
  std::string name;
  int signal_number;
  // The system refuses files without a name, as some file systems do: the temporary file has
  // one all along, and only the handler can remove it.
  bool named_only;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class InterruptedImport : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptedImport, LeavesNothingAndKeepsAnEarlierNewFile) {
  const Interruption& c = GetParam();
  TempDir dir;
  forge::WriteFile(dir / "game.arc", Archive());
  MakeTree(dir.Path(), {{"game/first.tex", "TEX\0first"s}});
  const ByteVector earlier = B("an earlier result");
  forge::WriteFile(dir / "game.arc.NEW", earlier);

  ImportProcess run(dir.Path(), c.named_only);
  if (!run.WaitForOutput("Importing game/first.tex")) {
    const std::optional<int> status = run.Wait();
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == kNoFilterExit) {
      GTEST_SKIP() << "the system cannot be made to refuse files without a name";
    }
    FAIL() << "import never started writing: " << (status ? Describe(*status) : "still running") << "\n"
           << run.Output();
  }
  // The temporary file's state while the import runs: a name only where files without one
  // are refused.
  EXPECT_EQ(TemporaryFiles(dir.Path()).size(), c.named_only ? 1u : 0u);
  ASSERT_EQ(::kill(run.Pid(), c.signal_number), 0);
  const std::optional<int> status = run.Wait();

  ASSERT_TRUE(status) << "still running long after the signal";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number)
      << Describe(*status) << "\n" << run.Output();
  EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{});
  EXPECT_TRUE(forge::ReadFile(dir / "game.arc.NEW") == earlier);
}

INSTANTIATE_TEST_SUITE_P(e2e, InterruptedImport,
                         ::testing::Values(Interruption{"CtrlC", SIGINT, false},
                                           Interruption{"Terminate", SIGTERM, false},
                                           Interruption{"Hangup", SIGHUP, false},
                                           Interruption{"Kill", SIGKILL, false},
                                           Interruption{"CtrlCWithANamedFile", SIGINT, true},
                                           Interruption{"TerminateWithANamedFile", SIGTERM, true},
                                           Interruption{"HangupWithANamedFile", SIGHUP, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarc::e2e
