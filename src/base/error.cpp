// The texts of the error kinds, and an error's message made from its kind and details.
#include "error.h"

namespace zarc {

namespace {

// One row of kTexts, which ErrorText indexes by the kind's number, so rows must follow the enum's
// order.
struct KindText {
  ErrorKind kind;
  std::string_view text;
};

// One row per kind, in the enum's order; the texts users and scripts know word for word.
constexpr KindText kTexts[] = {
    {ErrorKind::kStreamRead, "Stream read error"},
    {ErrorKind::kStreamWrite, "Stream write error"},
    {ErrorKind::kRangeCheck, "Range check error"},
    {ErrorKind::kNoMapping, "No mapping for the Unicode character exists in the target multi-byte code page"},
    {ErrorKind::kOutOfMemory, "Out of memory"},
    {ErrorKind::kCannotOpenFile, "Cannot open file \"{}\". {}"},
    {ErrorKind::kCannotCreateFile, "Cannot create file \"{}\". {}"},
    {ErrorKind::kCannotOpenFolder, "Cannot open folder \"{}\". {}"},
    {ErrorKind::kFileTooLarge, "File too large for an archive entry: {}"},
    {ErrorKind::kPathTooLong, "The specified path is too long"},
    {ErrorKind::kInvalidPathCharacters, "Invalid characters in path"},
    {ErrorKind::kPathFormatNotSupported, "The path format is not supported"},
    {ErrorKind::kDriveNotFound, "The drive cannot be found"},
    {ErrorKind::kListIndexOutOfBounds, "List index out of bounds ({})"},
    {ErrorKind::kTooManyLines, "{} has {} for {}"},
    {ErrorKind::kGmdLayoutNotUnderstood, "The message file's layout is not understood: {}"},
    {ErrorKind::kEntryLeavesFolder, "Entry name leaves the output folder: {}"},
    {ErrorKind::kEntryNameHoldsControl, "Entry name holds a control character: {}"},
    {ErrorKind::kFolderHoldsLink, "The folder holds a link, which is not followed: {}"},
    {ErrorKind::kWouldOverwriteArchive, "Export would overwrite the archive it reads: {}"},
    {ErrorKind::kEntriesShareFile, "Entries {} and {} differ but would share one file: {}"},
    {ErrorKind::kArchiveTooLarge, "The rebuilt archive grows past the largest offset the format holds at entry {}"},
    {ErrorKind::kContentTooLarge, "Entry {} is too large for its size field ({} bytes)"},
    {ErrorKind::kFirstOffsetInsideTable,
     "The first entry's data offset ({}) lies inside the archive's header or table"},
    {ErrorKind::kRebuildReadsOtherwise, "The rebuilt archive would not read back as its source: {}"},
    {ErrorKind::kReferenceArchive, "This archive holds only references to resources, no files."},
    {ErrorKind::kUnknownArcKey,
     "The archive is encrypted with a key this tool does not know; give its key in ZARC_ARC_KEY."},
    {ErrorKind::kArcKeyLength, "ZARC_ARC_KEY must hold 4 to 56 bytes."},
    {ErrorKind::kZlib, "{}"},
    {ErrorKind::kZlibOutOfMemory, "{}"},
};

// Compile-time check that row i holds kind i, so that indexing kTexts by a kind's number finds
// that kind's text.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].kind) != i) return false;
  }
  return true;
}
// With the count check, adding a kind without its row, or putting a row out of place, fails the
// build instead of printing another kind's text.
static_assert(InEnumOrder() && std::size(kTexts) == static_cast<std::size_t>(ErrorKind::kZlibOutOfMemory) + 1);

// Fills each "{}" of the kind's text with the next detail, left to right; a placeholder with no
// detail left becomes empty, and extra details are dropped. For example, kEntriesShareFile with
// "a", "b" and "x" gives "Entries a and b differ but would share one file: x".
std::string Message(ErrorKind kind, std::initializer_list<std::string_view> details) {
  const std::string_view text = ErrorText(kind);
  std::string message;
  std::size_t from = 0;
  auto detail = details.begin();
  // The search runs over the fixed text, not the message being built, so a detail that itself
  // holds "{}" is copied as it is and never filled.
  for (std::size_t at; (at = text.find("{}", from)) != std::string_view::npos; from = at + 2) {
    message.append(text, from, at - from);
    if (detail != details.end()) message.append(*detail++);
  }
  // The part after the last placeholder, or the whole text when it has none.
  message.append(text, from);
  return message;
}

}  // namespace

// Direct index; the static_assert above guarantees every declared kind has its row.
std::string_view ErrorText(ErrorKind kind) { return kTexts[static_cast<std::size_t>(kind)].text; }

// The message is built once here, so what() returns the filled text and Kind() the kind, for
// telling errors apart without comparing texts.
Error::Error(ErrorKind kind, std::initializer_list<std::string_view> details)
    : std::runtime_error(Message(kind, details)), kind_(kind) {}

}  // namespace zarc
