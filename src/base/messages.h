// Every user-visible text of the tool that is fixed word for word.
#pragma once

#include <string>
#include <string_view>

namespace zarc::msg {

inline constexpr std::string_view kTitle = "Zantobel ARC Tool";
inline constexpr std::string_view kCredit = "by Zantobel";
inline constexpr std::string_view kWebAddress = "https://zantobel.example/arc-tool";

inline constexpr std::string_view kUsageLines[] = {
    "Usage: [option] <File.arc> <OutputFolder>",
    "Options: -e = Export Files",
    "         -i = Import Files",
    "         -h = This Help",
};
inline constexpr std::string_view kReadmeFileName = "Readme.txt";
inline std::string VersionLine(std::string_view version) { return std::string(kTitle) + " " + std::string(version); }

inline constexpr std::string_view kMissingArgument = "Error: Missing command-line argument!";
inline std::string WrongArgument(std::string_view option) {
  return "Error: Wrong command-line argument (" + std::string(option) + ")";
}
inline constexpr std::string_view kErrorPrefix = "ERROR: ";
inline constexpr std::string_view kWarningPrefix = "Warning: ";
inline constexpr std::string_view kPressEnter = "Press ENTER to exit.";

inline constexpr std::string_view kNotValidArc = "This is not a valid ARC file. Aborting...";
inline constexpr std::string_view kFileCount = "File Count: ";
inline constexpr std::string_view kLayout = "Layout: ";
inline constexpr std::string_view kReferenceArchive = "This archive holds only references to resources, no files.";
inline constexpr std::string_view kUnknownArcKey =
    "The archive is encrypted with a key this tool does not know; give its key in ZARC_ARC_KEY.";
inline constexpr std::string_view kArcKeyLength = "ZARC_ARC_KEY must hold 4 to 56 bytes.";
inline constexpr std::string_view kDone = "Done.";
inline constexpr std::string_view kExporting = "Exporting ";
inline constexpr std::string_view kImporting = "Importing ";
inline constexpr std::string_view kExportingFrom = "Exporting files from ";
inline constexpr std::string_view kImportingFrom = "Importing files from ";

inline constexpr std::string_view kStreamRead = "Stream read error";
inline constexpr std::string_view kStreamWrite = "Stream write error";
inline constexpr std::string_view kRangeCheck = "Range check error";
inline constexpr std::string_view kNoMapping =
    "No mapping for the Unicode character exists in the target multi-byte code page";
// The directory facility's refusals (Windows).
inline constexpr std::string_view kPathTooLong = "The specified path is too long";
inline constexpr std::string_view kInvalidPathCharacters = "Invalid characters in path";
inline constexpr std::string_view kPathFormatNotSupported = "The path format is not supported";
inline constexpr std::string_view kDriveNotFound = "The drive cannot be found";

inline std::string CannotOpenFile(std::string_view path, std::string_view reason) {
  return "Cannot open file \"" + std::string(path) + "\". " + std::string(reason);
}
inline std::string CannotCreateFile(std::string_view path, std::string_view reason) {
  return "Cannot create file \"" + std::string(path) + "\". " + std::string(reason);
}
inline std::string CannotOpenFolder(std::string_view path, std::string_view reason) {
  return "Cannot open folder \"" + std::string(path) + "\". " + std::string(reason);
}
inline std::string TooManyLines(std::string_view file, long long lines, long long messages) {
  return std::string(file) + " has " + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " for " +
         std::to_string(messages) + (messages == 1 ? " message" : " messages");
}
inline std::string ListIndexOutOfBounds(long long index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}
inline std::string EntryLeavesFolder(std::string_view name) {
  return "Entry name leaves the output folder: " + std::string(name);
}
inline std::string EntryNameHoldsControl(std::string_view shown_name) {
  return "Entry name holds a control character: " + std::string(shown_name);
}
inline std::string FolderHoldsLink(std::string_view link) {
  return "The folder holds a link, which is not followed: " + std::string(link);
}
inline std::string WouldOverwriteArchive(std::string_view path) {
  return "Export would overwrite the archive it reads: " + std::string(path);
}
inline std::string EntriesShareFile(std::string_view first, std::string_view second, std::string_view file) {
  return "Entries " + std::string(first) + " and " + std::string(second) + " differ but would share one file: " +
         std::string(file);
}
inline std::string ArchiveTooLarge(std::string_view name) {
  return "The rebuilt archive grows past the largest offset the format holds at entry " + std::string(name);
}
inline std::string ContentTooLarge(std::string_view name, long long length) {
  return "Entry " + std::string(name) + " is too large for its size field (" + std::to_string(length) + " bytes)";
}
inline std::string FileTooLarge(std::string_view path) {
  return "File too large for an archive entry: " + std::string(path);
}
inline std::string FirstOffsetInsideTable(long long offset) {
  return "The first entry's data offset (" + std::to_string(offset) + ") lies inside the archive's header or table";
}
inline std::string GmdLayoutNotUnderstood(std::string_view file) {
  return "The message file's layout is not understood: " + std::string(file);
}
inline constexpr std::string_view kNewSuffix = ".NEW";
inline constexpr std::string_view kOutOfMemory = "Out of memory";

// The launcher window.
inline constexpr std::string_view kExportButton = "Export";
inline constexpr std::string_view kImportButton = "Import";
inline constexpr std::string_view kArcFilter = "ARC Files (*.arc)|*.arc";
inline constexpr std::string_view kArchiveDialogTitle = "Select the ARC file";
inline constexpr std::string_view kFolderDialogTitle = "Select the folder";
inline constexpr std::string_view kNoDisplay =
    "The launcher window is unavailable: no display could be opened. Use the command line:";
inline constexpr std::string_view kNoWindowInBuild =
    "The launcher window is unavailable: this build has none. Use the command line:";

}  // namespace zarc::msg
