// The operating system as the tool sees it: path rules, files, folders, console, process.
// Everything here has one implementation per system (posix/, windows/); nothing else calls the OS.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "console.h"

namespace zarc::platform {

// Path rules ---------------------------------------------------------------

// The delimiter the tool writes and prints.
extern const char kPathDelimiter;

// True for the characters that separate directory levels.
bool IsPathDelimiter(char c);

// True for the characters after which the file-name part of a path begins.
bool IsNameSplitter(char c);

// True when a name starts at the root of a file system (a leading delimiter, a drive).
bool IsAbsoluteName(std::string_view name);

// The path with every delimiter written as kPathDelimiter.
std::string ToNativeDelimiters(std::string_view path);

// A path as import looks a file up under it: POSIX writes every delimiter as '/'; Windows
// takes it as it is, slashes too.
std::string ToLookupDelimiters(std::string_view path);

// The absolute form of a path, "." and ".." levels resolved textually.
std::string AbsolutePath(std::string_view path);

// Files and folders --------------------------------------------------------

// Bytes past which the system refuses a path: no file exists under a longer one.
extern const std::size_t kLongestPath;

// True when path names something that is not a directory.
bool FileExists(const std::string& path);

// Returns when path names a folder (or a link to one). Throws "Cannot open folder ..." with
// the absolute path and the system's reason otherwise.
void RequireFolder(const std::string& path);

// The first level of path past its first `from` bytes that is a symbolic link (on Windows any
// reparse point), as a path; empty when there is none. The walk ends at a level that does
// not exist.
std::string FindLink(const std::string& path, std::size_t from);

// The whole file into bytes, whose memory is reused. Throws "Cannot open file ...", "Stream
// read error", or "File too large for an archive entry: ..." for a file of more than limit
// bytes, without reading past them.
void ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::int64_t limit = INT64_MAX);
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::int64_t limit = INT64_MAX) {
  std::vector<std::uint8_t> bytes;
  ReadWholeFile(path, bytes, limit);
  return bytes;
}

// A file read from its start in pieces, checked as ReadWholeFile checks it: content too large
// to hold is read this way.
class FileChunkReader {
 public:
  // Throws "Cannot open file ..." or "File too large for an archive entry: ...".
  FileChunkReader(const std::string& path, std::int64_t limit);
  ~FileChunkReader();
  FileChunkReader(const FileChunkReader&) = delete;
  FileChunkReader& operator=(const FileChunkReader&) = delete;

  // The size when opened; the file may still grow or shrink.
  std::int64_t Size() const { return size_; }
  // Fills buffer from the file as far as it goes; 0 at its end. Throws "Stream read error", or
  // the too-large error once more than limit bytes came.
  std::size_t Read(std::span<std::uint8_t> buffer);

 private:
  std::string path_;
  std::int64_t limit_;
  std::int64_t size_ = 0;
  std::int64_t read_ = 0;
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
};

// Creates or replaces a file. Throws "Cannot create file ..." or "Stream write error".
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// A file opened for positioned reads, which several threads may make at once.
class FileReader final : public ByteSource {
 public:
  // Throws "Cannot open file ...".
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::int64_t Size() const override { return size_; }
  // Throws "Stream read error" when the system fails.
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const override;

  // True when path names the file this reader reads: the same file by identity, whatever
  // the name (another link to it, another spelling).
  bool IsFile(const std::string& path) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  // A pipe or another file without positions is read whole when opened.
  std::vector<std::uint8_t> whole_;
  bool in_memory_ = false;
  std::int64_t size_ = 0;
};

// A file being written, created or replaced on construction and closed by the destructor.
class FileWriter {
 public:
  // Throws "Cannot create file ...".
  explicit FileWriter(const std::string& path);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Throws "Stream write error".
  void Write(std::span<const std::uint8_t> bytes);
  // Flushes and closes; throws "Stream write error" when the data did not reach the file.
  void Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
};

// A file that appears under its name only when complete: the bytes go to a temporary file
// in the same folder, which Commit renames over the target. Until then an earlier file of
// that name stays as it was; the temporary file is removed on every path without Commit.
// Where the file system allows, the temporary file has no name until Commit, so even a killed
// process leaves nothing; while one has a name, an interrupt (Ctrl+C, a termination request)
// removes it before the process ends as it would have.
class AtomicFileWriter {
 public:
  // Throws "Cannot create file ..." naming the target. Without sync_on_commit the bytes may
  // reach the disk after Commit, as those of any file written: for files the user makes again.
  explicit AtomicFileWriter(const std::string& path, bool sync_on_commit = true);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Throws "Stream write error".
  void Write(std::span<const std::uint8_t> bytes);
  // Overwrites bytes already written, at offset. Throws "Stream write error".
  void WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes);
  // The bytes written so far, read back before they are committed. Throw "Stream read error".
  std::int64_t Size() const;
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) const;
  // Throws "Stream write error", or "Cannot create file ..." when the target cannot be replaced.
  void Commit();

 private:
  std::string path_;
  std::string temporary_;  // empty while the temporary file has no name
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  int slot_ = -1;  // where the interrupt handler finds temporary_
  bool sync_on_commit_ = true;
};

// Creates a directory with every missing parent. Windows refuses, with the directory
// messages, a path too long, with characters paths may not hold, of another unsupported form
// or on a missing drive. A directory that cannot be created for any other reason is not
// reported here: writing a file into it reports the reason.
void CreateDirectories(const std::string& path);

// Process ------------------------------------------------------------------

// Sets the process up for the tool; every program calls it first. A write past the file size
// limit then fails as a write error instead of ending the process.
void InitializeProcess();

// True for the system's own way of asking a program for help ("/?" on Windows).
bool IsSystemHelpSwitch(std::string_view argument);

// The command-line arguments after the program's own path, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

// The value of an environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// The system's text for an error number (errno on POSIX, GetLastError on Windows).
std::string SystemErrorText(int error_number);

// Console ------------------------------------------------------------------

// Standard output, in the console's encoding and line end.
Console& StandardOutput();
// One line on standard error.
void WriteErrorLine(std::string_view text);
// Waits for one line of standard input, or its end.
void ReadLineFromInput();

}  // namespace zarc::platform
