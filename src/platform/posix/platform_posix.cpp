// POSIX side of the platform layer: both slash and backslash separate directories, LF lines.
#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>

#include "error.h"

namespace zarc::platform {

const char kPathDelimiter = '/';
const std::size_t kLongestPath = PATH_MAX;

void InitializeProcess() {
  // A write past the file size limit (ulimit -f) must fail with EFBIG and be reported as a
  // write error, not kill the process with SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
#ifdef __GLIBC__
  // One heap for all threads. Workers allocate a few buffers per entry and hand most of them
  // to the committing thread, so a heap per thread saves no waiting on locks; it only keeps
  // freed memory apart, which raised the peak of a run on two cores by a tenth to a quarter.
  mallopt(M_ARENA_MAX, 1);
#endif
}

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

bool IsNameSplitter(char c) { return IsPathDelimiter(c); }

bool IsAbsoluteName(std::string_view name) { return !name.empty() && IsPathDelimiter(name.front()); }

std::string ToNativeDelimiters(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string ToLookupDelimiters(std::string_view path) { return ToNativeDelimiters(path); }

std::string AbsolutePath(std::string_view path) {
  std::string full;
  if (!IsAbsoluteName(path)) {
    char cwd[PATH_MAX];
    // Without a working folder (removed while in use) no absolute form exists: the path
    // stays as given rather than being taken from the root.
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string(path);
    full = cwd;
    full += '/';
  }
  full += path;

  std::vector<std::string_view> levels;
  std::string_view rest(full);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsPathDelimiter(rest[end])) ++end;
    std::string_view level = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (level.empty() || level == ".") continue;
    if (level == "..") {
      if (!levels.empty()) levels.pop_back();
      continue;
    }
    levels.push_back(level);
  }
  std::string result;
  for (std::string_view level : levels) {
    result += '/';
    result += level;
  }
  return result.empty() ? "/" : result;
}

std::string SystemErrorText(int error_number) { return std::strerror(error_number); }

bool FileExists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void RequireFolder(const std::string& path) {
  struct stat info{};
  const int error_number = ::stat(path.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (error_number != 0) throw Error(ErrorKind::kCannotOpenFolder, {AbsolutePath(path), SystemErrorText(error_number)});
}

std::string FindLink(const std::string& path, std::size_t from) {
  for (std::size_t end = from; end <= path.size(); ++end) {
    if (end != path.size() && !IsPathDelimiter(path[end])) continue;
    if (end == 0 || IsPathDelimiter(path[end - 1])) continue;  // an empty level
    const std::string level = path.substr(0, end);
    struct stat info{};
    if (::lstat(level.c_str(), &info) != 0) return {};
    if (S_ISLNK(info.st_mode)) return level;
  }
  return {};
}

namespace {

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Positioned reads until buffer is full or the file ends. Throws "Stream read error".
std::size_t ReadFullyAt(int fd, std::int64_t offset, std::span<std::uint8_t> buffer) {
  if (offset < 0) return 0;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorKind::kStreamRead);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw Error(ErrorKind::kStreamWrite);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

// The reason given for what is neither a file nor a folder; no system call fails there.
constexpr std::string_view kNotRegularFile = "Not a regular file";

// Reads fd to its end into bytes, whose size is a first guess; bytes ends up holding all.
// Reads to the end, or until more than limit bytes came (then bytes holds limit + 1 or more).
void ReadRest(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit = SIZE_MAX) {
  std::size_t filled = 0;
  for (;;) {
    if (filled > limit) break;
    if (filled == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
    ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorKind::kStreamRead);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
}

std::vector<std::uint8_t> ReadAll(int fd) {
  std::vector<std::uint8_t> bytes(65536);
  ReadRest(fd, bytes);
  return bytes;
}

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error_number) {
  throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), SystemErrorText(error_number)});
}

// A regular file opened for reading from its start, no larger than limit when opened; size
// receives its size.
Fd OpenEntryFile(const std::string& path, std::int64_t limit, std::int64_t& size) {
  // Not blocking: a pipe in an edited folder must not wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowCannotOpen(path, errno);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  // A pipe or a device (a link to /dev/zero) would never end or never fill.
  if (!S_ISREG(info.st_mode)) throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), kNotRegularFile});
  if (info.st_size > limit) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path)});
  size = info.st_size;
  return fd;
}

}  // namespace

void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::int64_t limit) {
  std::int64_t size = 0;
  Fd fd = OpenEntryFile(path, limit, size);
  // Read into one buffer of the file's size (plus one byte to see its end), so a large
  // archive is never held twice while the buffer grows.
  // A file that grows while read (a file of /proc) is stopped past the limit too.
  bytes.clear();
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 65536);
  ReadRest(fd.get(), bytes, static_cast<std::size_t>(limit));
  if (static_cast<std::int64_t>(bytes.size()) > limit) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path)});
}

FileChunkReader::FileChunkReader(const std::string& path, std::int64_t limit) : path_(path), limit_(limit) {
  fd_ = OpenEntryFile(path, limit, size_).release();
}

FileChunkReader::~FileChunkReader() { ::close(fd_); }

std::size_t FileChunkReader::Read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(ErrorKind::kStreamRead);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  read_ += static_cast<std::int64_t>(filled);
  // A file that grows while read is stopped past the limit.
  if (read_ > limit_) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path_)});
  return filled;
}

FileReader::FileReader(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ThrowCannotOpen(path, errno);
  struct stat info{};
  const int stat_error = ::fstat(fd_, &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : 0);
  if (stat_error != 0) {
    ::close(fd_);
    ThrowCannotOpen(path, stat_error);
  }
  size_ = info.st_size;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    // A pipe has no positions: it is read once, as it comes.
    try {
      whole_ = ReadAll(fd_);
    } catch (...) {
      ::close(fd_);
      throw;
    }
    in_memory_ = true;
    size_ = static_cast<std::int64_t>(whole_.size());
  }
}

FileReader::~FileReader() { ::close(fd_); }

bool FileReader::IsFile(const std::string& path) const {
  struct stat mine{};
  struct stat other{};
  if (in_memory_ || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

std::size_t FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  if (in_memory_) {
    if (offset < 0 || offset >= size_) return 0;
    const auto n = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size_ - offset));
    std::memcpy(buffer.data(), whole_.data() + offset, n);
    return n;
  }
  return ReadFullyAt(fd_, offset, buffer);
}

FileWriter::FileWriter(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path), SystemErrorText(errno)});
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(fd_, bytes); }

void FileWriter::Close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw Error(ErrorKind::kStreamWrite);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileWriter file(path);
  file.Write(bytes);
  file.Close();
}

namespace {

// A signal may end the process while a temporary file has a name; its handler removes the
// file and may not allocate, so the names wait in fixed buffers.
struct TemporarySlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> armed{false};  // path names a file the handler must remove
  char path[PATH_MAX];
};
static_assert(std::atomic<bool>::is_always_lock_free);

TemporarySlot g_temporaries[4];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::mutex g_handlers_mutex;
int g_writers = 0;
struct sigaction g_previous_actions[std::size(kCleanedSignals)];
bool g_replaced[std::size(kCleanedSignals)] = {};

void RemoveTemporariesAndEnd(int signal_number) {
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.armed.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // Still blocked here: it ends the process as soon as the handler returns.
  ::raise(signal_number);
}

// The handlers stay while any writer lives; only signals that would end the process at once
// are taken over: an ignored one (nohup) stays ignored, another handler stays in charge.
void HoldSignalHandlers() {
  const std::lock_guard lock(g_handlers_mutex);
  if (g_writers++ > 0) return;
  struct sigaction ours{};
  ours.sa_handler = RemoveTemporariesAndEnd;
  sigfillset(&ours.sa_mask);
  for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    g_replaced[i] = false;
    struct sigaction& previous = g_previous_actions[i];
    if (::sigaction(kCleanedSignals[i], nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    g_replaced[i] = ::sigaction(kCleanedSignals[i], &ours, nullptr) == 0;
  }
}

void ReleaseSignalHandlers() {
  const std::lock_guard lock(g_handlers_mutex);
  if (--g_writers > 0) return;
  for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
    if (g_replaced[i]) ::sigaction(kCleanedSignals[i], &g_previous_actions[i], nullptr);
    g_replaced[i] = false;
  }
}

// -1 when every slot is taken: the file is then only removed on the ordinary paths.
int ClaimSlot() {
  for (std::size_t i = 0; i < std::size(g_temporaries); ++i) {
    if (!g_temporaries[i].taken.exchange(true)) return static_cast<int>(i);
  }
  return -1;
}

void Arm(int slot, const std::string& path) {
  if (slot < 0 || path.size() >= sizeof g_temporaries[slot].path) return;
  std::memcpy(g_temporaries[slot].path, path.c_str(), path.size() + 1);
  g_temporaries[slot].armed.store(true, std::memory_order_release);
}

void Disarm(int slot) {
  if (slot >= 0) g_temporaries[slot].armed.store(false, std::memory_order_release);
}

void FreeSlot(int slot) {
  if (slot < 0) return;
  Disarm(slot);
  g_temporaries[slot].taken.store(false);
}

// path with a suffix of six letters and digits that no other writer picks at the same time.
std::string TemporaryName(const std::string& path) {
  static std::atomic<std::uint64_t> serial{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (serial.fetch_add(1) * 0x9E3779B97F4A7C15u);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = path + '.';
  for (int i = 0; i < 6; ++i) {
    name += kLetters[x % (sizeof kLetters - 1)];
    x /= sizeof kLetters - 1;
  }
  return name;
}

constexpr int kNameAttempts = 100;

// The name is armed before the file exists, so no moment leaves the file unknown to the handler.
int CreateNamed(const std::string& path, int slot, std::string& name) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    name = TemporaryName(path);
    Arm(slot, name);
    // The mode any new file gets.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    error = errno;
    Disarm(slot);
  }
  name.clear();
  errno = error;
  return -1;
}

#ifdef O_TMPFILE
std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in the target's folder, so that nothing is left when the process is
// killed; -1 where the system or the file system has none, or it could never be named.
int CreateUnnamed(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (::access(ProcFdPath(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Gives the unnamed file a name beside the target: a link cannot replace a file, a rename can.
void NameUnnamed(int fd, const std::string& path, int slot, std::string& name) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    name = TemporaryName(path);
    Arm(slot, name);
    if (::linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    error = errno;
#ifdef AT_EMPTY_PATH
    if (error == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return;
    if (error == ENOENT) error = errno;
#endif
    Disarm(slot);
  }
  name.clear();
  throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path), SystemErrorText(error)});
}
#endif

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path, bool sync_on_commit)
    : path_(path), sync_on_commit_(sync_on_commit) {
  HoldSignalHandlers();
  slot_ = ClaimSlot();
#ifdef O_TMPFILE
  fd_ = CreateUnnamed(path);
#endif
  if (fd_ < 0) fd_ = CreateNamed(path, slot_, temporary_);
  if (fd_ < 0) {
    const int error = errno;
    FreeSlot(slot_);
    ReleaseSignalHandlers();
    throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path), SystemErrorText(error)});
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  // Removed before the handler forgets it: a signal in between finds it gone, nothing worse.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  FreeSlot(slot_);
  ReleaseSignalHandlers();
}

void AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(fd_, bytes); }

std::int64_t AtomicFileWriter::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw Error(ErrorKind::kStreamRead);
  return static_cast<std::int64_t>(info.st_size);
}

std::size_t AtomicFileWriter::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  return ReadFullyAt(fd_, offset, buffer);
}

void AtomicFileWriter::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw Error(ErrorKind::kStreamWrite);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += put;
  }
}

void AtomicFileWriter::Commit() {
  if (sync_on_commit_ && ::fsync(fd_) != 0) throw Error(ErrorKind::kStreamWrite);
#ifdef O_TMPFILE
  if (temporary_.empty()) NameUnnamed(fd_, path_, slot_, temporary_);
#endif
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw Error(ErrorKind::kStreamWrite);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path_), SystemErrorText(errno)});
  }
  Disarm(slot_);
  temporary_.clear();
}

void CreateDirectories(const std::string& path) {
  std::string target = ToNativeDelimiters(path);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // mkdir refuses such a path anyway; walking its levels would only cost time.
  if (target.empty() || target.size() >= PATH_MAX) return;
  if (::mkdir(target.c_str(), 0777) == 0 || errno == EEXIST) return;
  for (std::size_t i = 1; i <= target.size(); ++i) {
    if (i == target.size() || target[i] == '/') {
      std::string level = target.substr(0, i);
      ::mkdir(level.c_str(), 0777);  // failures surface when the entry's file is written
    }
  }
}

bool IsSystemHelpSwitch(std::string_view) { return false; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

namespace {

class StdoutConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
};

}  // namespace

Console& StandardOutput() {
  static StdoutConsole console;
  return console;
}

void WriteErrorLine(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ReadLineFromInput() {
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace zarc::platform
