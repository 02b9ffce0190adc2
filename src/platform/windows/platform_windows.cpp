// Windows side of the platform layer: backslash and colon split paths, CR LF console lines in
// the console's or the ANSI code page, the system's own error texts.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "error.h"
#include "text_convert.h"
#include "wide_string.h"

namespace zarc::platform {

// Nothing to set up: Windows has no file-size signal, and its heap is shared by all threads.
void InitializeProcess() {}

const char kPathDelimiter = '\\';
// 32767 UTF-16 units at most, and no unit takes more than 3 bytes of UTF-8.
const std::size_t kLongestPath = 3 * 32768;

// The file system takes a slash for a backslash; the tool's own path rules do not.
bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

bool IsNameSplitter(char c) { return c == '\\' || c == ':'; }

bool IsAbsoluteName(std::string_view name) {
  if (name.empty()) return false;
  return IsPathDelimiter(name.front()) || name.find(':') != std::string_view::npos;
}

std::string ToNativeDelimiters(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string ToLookupDelimiters(std::string_view path) { return std::string(path); }

namespace {

std::wstring FullPath(const std::wstring& path) {
  const wchar_t* given = path.empty() ? L"." : path.c_str();
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(given, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

std::string AbsolutePath(std::string_view path) { return Narrow(FullPath(Widen(path))); }

std::string SystemErrorText(int error_number) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "System error " + std::to_string(static_cast<DWORD>(error_number));
  std::wstring_view message(text, length);
  // The system's texts end in a line break, which would split the tool's one-line message.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string result = Narrow(message);
  LocalFree(text);
  return result;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void RequireFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  DWORD error_number = 0;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_number = GetLastError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error_number = ERROR_DIRECTORY;
  }
  if (error_number != 0) {
    throw Error(ErrorKind::kCannotOpenFolder, {AbsolutePath(path), SystemErrorText(static_cast<int>(error_number))});
  }
}

std::string FindLink(const std::string& path, std::size_t from) {
  for (std::size_t end = from; end <= path.size(); ++end) {
    if (end != path.size() && !IsPathDelimiter(path[end])) continue;
    if (end == 0 || IsPathDelimiter(path[end - 1]) || path[end - 1] == ':') continue;  // empty, or a drive
    const std::string level = path.substr(0, end);
    const DWORD attributes = GetFileAttributesW(Widen(level).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return level;
  }
  return {};
}

namespace {

// Closes a handle on every path out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The reason given for a device (CON, NUL, COM1 and the like stand in every folder): reading
// one could wait for input forever, writing one would lose the data.
constexpr std::string_view kNotRegularFile = "Not a regular file";

bool IsDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

[[noreturn]] void ThrowCannotOpen(const std::string& path, DWORD error) {
  throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), SystemErrorText(static_cast<int>(error))});
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, DWORD error) {
  throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path), SystemErrorText(static_cast<int>(error))});
}

std::int64_t FileSize(HANDLE handle) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) throw Error(ErrorKind::kStreamRead);
  return size.QuadPart;
}

void WriteAll(HANDLE handle, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), want, &put, nullptr) || put == 0) {
      throw Error(ErrorKind::kStreamWrite);
    }
    bytes = bytes.subspan(put);
  }
}

// Positioned transfers: with an OVERLAPPED offset on a synchronous handle each call names
// its own position, so threads reading one handle do not disturb each other.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

// Positioned reads until buffer is full or the file ends. Throws "Stream read error".
std::size_t ReadFullyAt(HANDLE handle, std::int64_t offset, std::span<std::uint8_t> buffer) {
  if (offset < 0) return 0;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    OVERLAPPED at = At(offset + static_cast<std::int64_t>(filled));
    const auto want = static_cast<DWORD>(std::min(buffer.size() - filled, kMaxTransfer));
    DWORD got = 0;
    if (!ReadFile(handle, buffer.data() + filled, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      throw Error(ErrorKind::kStreamRead);
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace

void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::int64_t limit) {
  Handle file(OpenForReading(path));
  if (file.get() == INVALID_HANDLE_VALUE) ThrowCannotOpen(path, GetLastError());
  if (!IsDiskFile(file.get())) throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), kNotRegularFile});
  // One buffer of the file's size (plus one byte to see its end), so a large archive is
  // never held twice while the buffer grows.
  const std::int64_t size = FileSize(file.get());
  if (size > limit) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path)});
  bytes.clear();
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 65536);
  std::size_t filled = 0;
  for (;;) {
    if (static_cast<std::int64_t>(filled) > limit) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path)});
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const auto want = static_cast<DWORD>(std::min(bytes.size() - filled, kMaxTransfer));
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + filled, want, &got, nullptr)) throw Error(ErrorKind::kStreamRead);
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
}

FileChunkReader::FileChunkReader(const std::string& path, std::int64_t limit) : path_(path), limit_(limit) {
  Handle file(OpenForReading(path));
  if (file.get() == INVALID_HANDLE_VALUE) ThrowCannotOpen(path, GetLastError());
  if (!IsDiskFile(file.get())) throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), kNotRegularFile});
  size_ = FileSize(file.get());
  if (size_ > limit) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path)});
  handle_ = file.release();
}

FileChunkReader::~FileChunkReader() { CloseHandle(handle_); }

std::size_t FileChunkReader::Read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto want = static_cast<DWORD>(std::min(buffer.size() - filled, kMaxTransfer));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data() + filled, want, &got, nullptr)) {
      throw Error(ErrorKind::kStreamRead);
    }
    if (got == 0) break;
    filled += got;
  }
  read_ += static_cast<std::int64_t>(filled);
  // A file that grows while read is stopped past the limit.
  if (read_ > limit_) throw Error(ErrorKind::kFileTooLarge, {AbsolutePath(path_)});
  return filled;
}

FileReader::FileReader(const std::string& path) {
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) ThrowCannotOpen(path, GetLastError());
  handle_ = handle;
  try {
    if (!IsDiskFile(handle)) throw Error(ErrorKind::kCannotOpenFile, {AbsolutePath(path), kNotRegularFile});
    size_ = FileSize(handle);
  } catch (...) {
    CloseHandle(handle);
    throw;
  }
}

FileReader::~FileReader() { CloseHandle(handle_); }

bool FileReader::IsFile(const std::string& path) const {
  HANDLE other = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION mine{};
  BY_HANDLE_FILE_INFORMATION theirs{};
  const bool known = GetFileInformationByHandle(static_cast<HANDLE>(handle_), &mine) &&
                     GetFileInformationByHandle(other, &theirs);
  CloseHandle(other);
  return known && mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
}

std::size_t FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  return ReadFullyAt(handle_, offset, buffer);
}

FileWriter::FileWriter(const std::string& path) {
  HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowCannotCreate(path, GetLastError());
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    throw Error(ErrorKind::kCannotCreateFile, {AbsolutePath(path), kNotRegularFile});
  }
  handle_ = handle;
}

FileWriter::~FileWriter() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void FileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(handle_, bytes); }

void FileWriter::Close() {
  HANDLE handle = handle_;
  handle_ = nullptr;
  if (!CloseHandle(handle)) throw Error(ErrorKind::kStreamWrite);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileWriter file(path);
  file.Write(bytes);
  file.Close();
}

namespace {

// Ctrl+C or a closed console ends the process while the temporary file has a name; the
// handler deletes the file and may not allocate, so the names wait in fixed buffers.
struct TemporarySlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> armed{false};  // path names a file the handler must delete
  wchar_t path[32768];
};
static_assert(std::atomic<bool>::is_always_lock_free);

TemporarySlot g_temporaries[4];

std::mutex g_handler_mutex;
int g_writers = 0;

BOOL WINAPI DeleteTemporariesOnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    // The file is open for writing: it goes once the ending process closes it.
    for (TemporarySlot& slot : g_temporaries) {
      if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
    }
  }
  // The next handler, in the end the system's, still ends the process.
  return FALSE;
}

void HoldInterruptHandler() {
  const std::lock_guard lock(g_handler_mutex);
  if (g_writers++ == 0) SetConsoleCtrlHandler(DeleteTemporariesOnInterrupt, TRUE);
}

void ReleaseInterruptHandler() {
  const std::lock_guard lock(g_handler_mutex);
  if (--g_writers == 0) SetConsoleCtrlHandler(DeleteTemporariesOnInterrupt, FALSE);
}

// -1 when every slot is taken: the file is then only deleted on the ordinary paths.
int ClaimSlot() {
  for (std::size_t i = 0; i < std::size(g_temporaries); ++i) {
    if (!g_temporaries[i].taken.exchange(true)) return static_cast<int>(i);
  }
  return -1;
}

void Arm(int slot, const std::wstring& path) {
  if (slot < 0 || path.size() >= std::size(g_temporaries[slot].path)) return;
  std::copy(path.c_str(), path.c_str() + path.size() + 1, g_temporaries[slot].path);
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

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path, bool sync_on_commit)
    : path_(path), sync_on_commit_(sync_on_commit) {
  static std::atomic<unsigned> serial{0};
  HoldInterruptHandler();
  slot_ = ClaimSlot();
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lx%x", static_cast<unsigned long>(GetCurrentProcessId()),
                  serial.fetch_add(1) + static_cast<unsigned>(GetTickCount64() & 0xFFF) * 1000u);
    const std::string candidate = path + suffix;
    const std::wstring wide = Widen(candidate);
    // Armed before the file exists, so no moment leaves it unknown to the handler.
    Arm(slot_, wide);
    // Shared for deletion, so the handler can delete it while it is open.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      temporary_ = candidate;
      return;
    }
    error = GetLastError();
    Disarm(slot_);
  }
  FreeSlot(slot_);
  ReleaseInterruptHandler();
  ThrowCannotCreate(path, error);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (handle_ != nullptr) CloseHandle(handle_);
  // Deleted before the handler forgets it: an interrupt in between finds it gone, nothing worse.
  if (!temporary_.empty()) DeleteFileW(Widen(temporary_).c_str());
  FreeSlot(slot_);
  ReleaseInterruptHandler();
}

void AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) { WriteAll(handle_, bytes); }

std::int64_t AtomicFileWriter::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) throw Error(ErrorKind::kStreamRead);
  return size.QuadPart;
}

std::size_t AtomicFileWriter::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  return ReadFullyAt(handle_, offset, buffer);
}

void AtomicFileWriter::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED at = At(offset);
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
    DWORD put = 0;
    if (!WriteFile(handle_, bytes.data(), want, &put, &at) || put == 0) throw Error(ErrorKind::kStreamWrite);
    bytes = bytes.subspan(put);
    offset += put;
  }
}

void AtomicFileWriter::Commit() {
  if (sync_on_commit_ && !FlushFileBuffers(handle_)) throw Error(ErrorKind::kStreamWrite);
  HANDLE handle = handle_;
  handle_ = nullptr;
  if (!CloseHandle(handle)) throw Error(ErrorKind::kStreamWrite);
  if (!MoveFileExW(Widen(temporary_).c_str(), Widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowCannotCreate(path_, GetLastError());
  }
  Disarm(slot_);
  temporary_.clear();
}

namespace {

// Characters no path may hold; a colon is checked apart, since a drive letter takes one.
bool IsInvalidPathCharacter(wchar_t c) {
  return c < 32 || c == L'"' || c == L'<' || c == L'>' || c == L'|' || c == L'*' || c == L'?';
}

bool HasDriveLetter(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// The directory and then, where its parent is missing, the parents first. Failures are left
// for the file write to report.
void CreateLevels(const std::wstring& directory) {
  if (CreateDirectoryW(directory.c_str(), nullptr) || GetLastError() != ERROR_PATH_NOT_FOUND) return;
  const std::size_t cut = directory.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut == 0) return;
  CreateLevels(directory.substr(0, cut));
  CreateDirectoryW(directory.c_str(), nullptr);
}

}  // namespace

void CreateDirectories(const std::string& path) {
  const std::wstring given = Widen(path);
  if (given.empty()) return;
  if (std::any_of(given.begin(), given.end(), IsInvalidPathCharacter)) {
    throw Error(ErrorKind::kInvalidPathCharacters);
  }
  const std::size_t colon = given.find(L':', HasDriveLetter(given) ? 2 : 0);
  if (colon != std::wstring::npos) throw Error(ErrorKind::kPathFormatNotSupported);

  std::wstring full = FullPath(given);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  // What the system's directory calls accept; a file name of up to 12 characters must fit below.
  if (full.size() >= MAX_PATH - 12) throw Error(ErrorKind::kPathTooLong);
  if (HasDriveLetter(full)) {
    const wchar_t root[] = {full[0], L':', L'\\', L'\0'};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) throw Error(ErrorKind::kDriveNotFound);
  }
  CreateLevels(full);
}

bool IsSystemHelpSwitch(std::string_view argument) { return argument == "/?"; }

std::vector<std::string> CommandLineArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page and loses what it cannot hold.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const std::wstring wide_name = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return Narrow(value);
    }
    value.resize(length);  // the size it needs, with its terminator
  }
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// One line to a console as UTF-16, which shows every character the console's font has, or
// to a file or pipe as ANSI code page bytes; CR LF ends it either way.
void PutLine(std::FILE* stream, DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (IsConsole(handle)) {
    std::fflush(stream);
    std::wstring units = Widen(text);
    units += L"\r\n";
    std::wstring_view rest(units);
    while (!rest.empty()) {
      DWORD put = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
      if (!WriteConsoleW(handle, rest.data(), want, &put, nullptr) || put == 0) break;
      rest.remove_prefix(put);
    }
    return;
  }
  const std::string bytes = EncodeAnsi(text) + "\r\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

class StdoutConsole final : public Console {
 public:
  // The line ends are the tool's own: no CR may be added in front of them.
  StdoutConsole() { _setmode(_fileno(stdout), _O_BINARY); }
  void WriteLine(std::string_view text) override { PutLine(stdout, STD_OUTPUT_HANDLE, text); }
};

}  // namespace

Console& StandardOutput() {
  static StdoutConsole console;
  return console;
}

void WriteErrorLine(std::string_view text) {
  std::fflush(stdout);
  _setmode(_fileno(stderr), _O_BINARY);
  PutLine(stderr, STD_ERROR_HANDLE, text);
  std::fflush(stderr);
}

void ReadLineFromInput() {
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace zarc::platform
