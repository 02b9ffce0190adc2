// The program's operations as the command line and the launcher window start them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arc_table.h"

#include "platform.h"

namespace zarc {

// The three command-line arguments: option, archive, folder.
struct OperationArguments {
  std::string Option;
  std::string InputFile;
  std::string OutputFolder;
};

// How a run works: on threads threads (1: all on the calling one), trying arc_key, a key the
// user gave, before the games' own on an encrypted archive.
struct RunOptions {
  unsigned threads = 1;
  std::optional<std::string> arc_key;
};

// The process's exit code, which tells scripts how a run ended.
enum class ExitCode : int {
  kDone = 0,              // ended as asked: "Done.", or the usage or version asked for
  kFailed = 1,            // an "ERROR: " line, or a file that is no ARC archive
  kWrongCommandLine = 2,  // an argument missing or not understood
};

// Prints the banner. Then writes the Readme file at readme_path unless a file is there;
// throws the file-creation error when it cannot be written.
void ShowBanner(Console& console, const std::string& readme_path);

// The Readme file's path: the executable's folder followed by "Readme.txt".
std::string ReadmePath(const std::string& executable_path);

void ShowUsage(Console& console);

// Checks the arguments and runs the operation they name. Errors of the operation are printed
// as one "ERROR: " line; nothing escapes.
ExitCode RunOperation(const OperationArguments& arguments, Console& console, const RunOptions& options);

// The command line after the program's path, at least one argument: "--help" (and the
// system's own help switch) or "--version" given before the paths, otherwise the three
// arguments of RunOperation.
ExitCode RunCommandLine(const std::vector<std::string>& args, Console& console, const RunOptions& options);

// The opening of both operations: prints the announcement and an empty line, reads the
// table, and prints the Layout line (for any layout but plain version 7), the File Count
// line and an empty line. For a wrong header it prints the not-valid line and the usage and
// returns nothing.
std::optional<ArcTable> OpenArchive(const ByteSource& archive, const std::string& announcement,
                                     const std::optional<std::string>& arc_key, Console& console);

// The operations return false when the file is no ARC archive, which they have said, with the
// usage, on the console.

// Unpacks the archive into the folder. Throws Error.
bool ExportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, const RunOptions& options);

// Rebuilds the archive from the folder as <archive>.NEW. A folder that
// is not there stops it once the table is read, before anything is written. Throws Error.
bool ImportARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, const RunOptions& options);

// ImportARC, except that an entry whose file gives back exactly its stored content (the same
// bytes, or a message text that rebuilds the same GMD) keeps its stored bytes as they are.
// An unedited folder gives back the archive byte for byte where its entries' data lie in
// table order without gaps and each message file's text rebuilds its very bytes.
bool UpdateARC(const std::string& InputFile, const std::string& OutputFolder, Console& console, const RunOptions& options);

}  // namespace zarc
