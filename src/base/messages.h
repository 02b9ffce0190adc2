// Every user-visible text of the tool that is fixed word for word, but the errors' (error.cpp).
#pragma once

#include <string>
#include <string_view>

namespace zarc::msg {

inline constexpr std::string_view kTitle = "Zantobel ARC Tool";
inline constexpr std::string_view kCredit = "by Zantobel";
inline constexpr std::string_view kWebAddress = "https://zantobel.example/arc-tool";

// Printed in this order; the option rows are indented to line up under the first option.
inline constexpr std::string_view kUsageLines[] = {
    "Usage: [option] <File.arc> <OutputFolder>",
    "Options: -e = Export Files",
    "         -i = Import Files",
    "         -h = This Help",
};
inline constexpr std::string_view kReadmeFileName = "Readme.txt";
// The title, one space, then version exactly as the caller passes it.
inline std::string VersionLine(std::string_view version) { return std::string(kTitle) + " " + std::string(version); }

inline constexpr std::string_view kMissingArgument = "Error: Missing command-line argument!";
// The option goes between parentheses as given; for example, "-x" gives "Error: Wrong command-line
// argument (-x)".
inline std::string WrongArgument(std::string_view option) {
  return "Error: Wrong command-line argument (" + std::string(option) + ")";
}
// Goes before an Error's message text; a warning gets kWarningPrefix instead.
inline constexpr std::string_view kErrorPrefix = "ERROR: ";
inline constexpr std::string_view kWarningPrefix = "Warning: ";
inline constexpr std::string_view kPressEnter = "Press ENTER to exit.";

inline constexpr std::string_view kNotValidArc = "This is not a valid ARC file. Aborting...";
// Both this and kLayout end in a space, since the value follows on the same line.
inline constexpr std::string_view kFileCount = "File Count: ";
inline constexpr std::string_view kLayout = "Layout: ";
inline constexpr std::string_view kDone = "Done.";
inline constexpr std::string_view kExporting = "Exporting ";
inline constexpr std::string_view kImporting = "Importing ";
inline constexpr std::string_view kExportingFrom = "Exporting files from ";
inline constexpr std::string_view kImportingFrom = "Importing files from ";
inline constexpr std::string_view kNewSuffix = ".NEW";

// The launcher window.
inline constexpr std::string_view kExportButton = "Export";
// The launcher window's button labels, in the same wording as the -e and -i options.
inline constexpr std::string_view kImportButton = "Import";
// A description and a pattern separated by "|", with the pattern matching only the .arc extension.
inline constexpr std::string_view kArcFilter = "ARC Files (*.arc)|*.arc";
inline constexpr std::string_view kArchiveDialogTitle = "Select the ARC file";
inline constexpr std::string_view kFolderDialogTitle = "Select the folder";
// Both texts give the reason the window is unavailable, then end by pointing to the command line.
inline constexpr std::string_view kNoDisplay =
    "The launcher window is unavailable: no display could be opened. Use the command line:";
inline constexpr std::string_view kNoWindowInBuild =
    "The launcher window is unavailable: this build has none. Use the command line:";

}  // namespace zarc::msg
