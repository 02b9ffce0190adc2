// The one error type of the tool: a kind, which code tells errors apart by, and the message
// text that the dispatcher prints after "ERROR: ".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarc {

// Every failure the tool reports. Each kind has one text (ErrorText) into which the error's
// details go in order.
enum class ErrorKind : std::uint8_t {
  kStreamRead,
  kStreamWrite,
  kRangeCheck,
  kNoMapping,
  kOutOfMemory,
  kCannotOpenFile,          // path, the system's reason
  kCannotCreateFile,        // path, the system's reason
  kCannotOpenFolder,        // path, the system's reason
  kFileTooLarge,            // path
  kPathTooLong,             // the directory facility's refusals (Windows)
  kInvalidPathCharacters,
  kPathFormatNotSupported,
  kDriveNotFound,
  kListIndexOutOfBounds,    // the lines the text has
  kTooManyLines,            // text file, "N lines", "M messages"
  kGmdLayoutNotUnderstood,  // text file
  kEntryLeavesFolder,       // entry name
  kEntryNameHoldsControl,   // entry name, escaped
  kFolderHoldsLink,         // the link's path
  kWouldOverwriteArchive,   // path
  kEntriesShareFile,        // first entry, second entry, file
  kArchiveTooLarge,         // entry name
  kContentTooLarge,         // entry name, length
  kFirstOffsetInsideTable,  // offset
  kRebuildReadsOtherwise,   // what reads otherwise
  kReferenceArchive,
  kUnknownArcKey,
  kArcKeyLength,
  kZlib,                    // zlib's text
  kZlibOutOfMemory,         // zlib's text for its memory error
};

// The text of kind, with "{}" where each detail goes.
std::string_view ErrorText(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  explicit Error(ErrorKind kind, std::initializer_list<std::string_view> details = {});

  ErrorKind Kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace zarc
