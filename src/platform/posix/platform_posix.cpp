// POSIX side of the platform layer: both slash and backslash separate directories, LF lines.
#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "messages.h"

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

namespace {

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw Error(std::string(msg::kStreamWrite));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

// The reason given for what is neither a file nor a folder; no system call fails there.
constexpr std::string_view kNotRegularFile = "Not a regular file";

// Reads fd to its end into bytes, whose size is a first guess; bytes ends up holding all.
void ReadRest(int fd, std::vector<std::uint8_t>& bytes) {
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
    ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(std::string(msg::kStreamRead));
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
  throw Error(msg::CannotOpenFile(AbsolutePath(path), SystemErrorText(error_number)));
}

}  // namespace

void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // Not blocking: a pipe in an edited folder must not wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) ThrowCannotOpen(path, errno);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  // A pipe or a device (a link to /dev/zero) would never end or never fill.
  if (!S_ISREG(info.st_mode)) throw Error(msg::CannotOpenFile(AbsolutePath(path), kNotRegularFile));

  // Read into one buffer of the file's size (plus one byte to see its end), so a large
  // archive is never held twice while the buffer grows.
  bytes.clear();
  bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
  ReadRest(fd.get(), bytes);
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

std::size_t FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  if (in_memory_) {
    if (offset < 0 || offset >= size_) return 0;
    const auto n = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size_ - offset));
    std::memcpy(buffer.data(), whole_.data() + offset, n);
    return n;
  }
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(fd_, buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(std::string(msg::kStreamRead));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

FileWriter::FileWriter(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw Error(msg::CannotCreateFile(AbsolutePath(path), SystemErrorText(errno)));
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(fd_, bytes); }

void FileWriter::Close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw Error(std::string(msg::kStreamWrite));
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileWriter file(path);
  file.Write(bytes);
  file.Close();
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
  std::string pattern = path + ".XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) throw Error(msg::CannotCreateFile(AbsolutePath(path), SystemErrorText(errno)));
  temporary_ = pattern;
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // mkstemp makes the file private; the result gets the mode any new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(fd_, bytes); }

void AtomicFileWriter::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw Error(std::string(msg::kStreamWrite));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += put;
  }
}

void AtomicFileWriter::Commit() {
  if (::fsync(fd_) != 0) throw Error(std::string(msg::kStreamWrite));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw Error(std::string(msg::kStreamWrite));
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw Error(msg::CannotCreateFile(AbsolutePath(path_), SystemErrorText(errno)));
  }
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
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
