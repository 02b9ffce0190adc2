// The program's operations as the command line and the launcher window start them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/arc_table.h"

#include "platform/platform.h"

namespace zarc {

// The three command-line arguments: option, archive, folder.
struct TArguments {
  std::string Option;
  std::string InputFile;
  std::string OutputFolder;
};

// Prints the banner. Then writes the Readme file at readme_path unless a file is there;
// throws the file-creation error when it cannot be written.
void ShowBanner(platform::TConsole& console, const std::string& readme_path);

// The Readme file's path: the executable's folder followed by "Readme.txt".
std::string ReadmePath(const std::string& executable_path);

void ShowUsage(platform::TConsole& console);

// Checks the arguments and runs the operation they name. Errors of the operation are printed
// as one "ERROR: " line; nothing escapes.
void RunOperation(const TArguments& arguments, platform::TConsole& console);

// The opening of both operations: prints the announcement and an empty line and reads the
// table. For a wrong header it prints the not-valid line and the usage and returns nothing.
std::optional<TArcTable> OpenArchive(const platform::TFileReader& archive, const std::string& announcement,
                                     platform::TConsole& console);

// Unpacks the archive into the folder. Throws TError.
void ExportARC(const std::string& InputFile, const std::string& OutputFolder, platform::TConsole& console);

// Rebuilds the archive from the folder as <archive>.NEW. Throws TError.
void ImportARC(const std::string& InputFile, const std::string& OutputFolder, platform::TConsole& console);

}  // namespace zarc
