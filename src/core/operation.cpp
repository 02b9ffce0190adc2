// Banner, Readme, usage and the dispatcher with the program's only error guard.
#include "operation.h"

#include <array>
#include <new>
#include <stdexcept>

#include "error.h"
#include "messages.h"
#include "entry_paths.h"
#include "text_convert.h"

namespace zarc {

// The banner is printed on every call; only the Readme step below depends on the file system.
void ShowBanner(Console& console, const std::string& readme_path) {
  console.WriteLine(msg::kTitle);
  console.WriteLine(msg::kCredit);
  console.WriteLine(msg::kWebAddress);
  console.WriteLine("");

  // An existing Readme is left as it is, whatever it holds; only a missing one is written.
  if (platform::FileExists(readme_path)) return;
  std::string text;
  // The Readme repeats the banner's three lines and its empty line (the empty string_view), then
  // the usage lines, each ended by CR LF.
  for (std::string_view line : {msg::kTitle, msg::kCredit, msg::kWebAddress, std::string_view()}) {
    text += line;
    text += "\r\n";
  }
  for (std::string_view line : msg::kUsageLines) {
    text += line;
    text += "\r\n";
  }
  // The text is encoded to the ANSI code page before writing; a write failure throws out of
  // ShowBanner, as nothing here catches it.
  platform::WriteWholeFile(readme_path, AsBytes(platform::EncodeAnsi(text)));
}

std::string ReadmePath(const std::string& executable_path) {
  // The Readme file name is appended to DirectoryPart's result as it stands; no separator is added
  // here.
  return std::string(DirectoryPart(executable_path)) + std::string(msg::kReadmeFileName);
}

void ShowUsage(Console& console) {
  console.WriteLine("");
  for (std::string_view line : msg::kUsageLines) console.WriteLine(line);
  console.WriteLine("");
}

std::optional<ArcTable> OpenArchive(const ByteSource& archive, const std::string& announcement,
                                     const std::optional<std::string>& arc_key, Console& console) {
  console.WriteLine(announcement);
  console.WriteLine("");
  auto table = ReadArcLayout(archive, arc_key);
  if (!table) {
    console.WriteLine(msg::kNotValidArc);
    ShowUsage(console);
    // Here the optional is empty, the header not being understood, and it is handed back after the
    // usage.
    return table;
  }
  // The Layout line also needs a non-negative FileCount; the File Count line is printed either
  // way, with the number as read.
  if (table->FileCount >= 0 && !table->layout.IsPlainVersion7()) {
    console.WriteLine(std::string(msg::kLayout) + table->layout.Describe());
  }
  console.WriteLine(std::string(msg::kFileCount) + std::to_string(table->FileCount));
  console.WriteLine("");
  // Entries are read only after the counts are printed, so the header lines appear even when
  // reading the entries throws.
  ReadArcEntries(archive, *table);
  return table;
}

ExitCode RunOperation(const OperationArguments& arguments, Console& console, const RunOptions& options) {
  // This check comes before the option is looked at, so "-h" also needs an archive and a folder
  // argument; a lone "--help" is answered by RunCommandLine.
  if (arguments.Option.empty() || arguments.InputFile.empty() || arguments.OutputFolder.empty()) {
    console.WriteLine(msg::kMissingArgument);
    ShowUsage(console);
    return ExitCode::kWrongCommandLine;
  }
  using OperationFunction = bool (*)(const std::string&, const std::string&, Console&, const RunOptions&);
  OperationFunction operation = nullptr;
  if (arguments.Option == "-e") {
    operation = ExportARC;
  } else if (arguments.Option == "-i") {
    operation = ImportARC;
  } else if (arguments.Option == "-u") {
    operation = UpdateARC;
  } else if (arguments.Option == "-h") {
    ShowUsage(console);
    return ExitCode::kDone;
  } else {
    console.WriteLine(msg::WrongArgument(arguments.Option));
    ShowUsage(console);
    return ExitCode::kWrongCommandLine;
  }

  // Only Error, std::bad_alloc and std::length_error are caught, each printed as one ERROR line
  // ending in kFailed. A false return means the operation has already printed its own lines, so it
  // gets kFailed with no ERROR line.
  try {
    return operation(arguments.InputFile, arguments.OutputFolder, console, options) ? ExitCode::kDone
                                                                                     : ExitCode::kFailed;
  } catch (const Error& error) {
    console.WriteLine(std::string(msg::kErrorPrefix) + error.what());
  } catch (const std::bad_alloc&) {
    console.WriteLine(std::string(msg::kErrorPrefix) + std::string(ErrorText(ErrorKind::kOutOfMemory)));
  } catch (const std::length_error&) {
    // A length_error is reported as out of memory, like bad_alloc.
    console.WriteLine(std::string(msg::kErrorPrefix) + std::string(ErrorText(ErrorKind::kOutOfMemory)));
  }
  return ExitCode::kFailed;
}

ExitCode RunCommandLine(const std::vector<std::string>& args, Console& console, const RunOptions& options) {
  // With three arguments the first is an option of the table, whatever it looks like.
  if (!args.empty() && args.size() < 3) {
    if (args[0] == "--help" || platform::IsSystemHelpSwitch(args[0])) {
      ShowUsage(console);
      return ExitCode::kDone;
    }
    if (args[0] == "--version") {
      console.WriteLine(msg::VersionLine(ZARC_VERSION));
      return ExitCode::kDone;
    }
  }
  OperationArguments arguments;
  // Arguments not given stay empty, which RunOperation reports as missing; arguments after the
  // third are ignored.
  if (!args.empty()) arguments.Option = args[0];
  if (args.size() > 1) arguments.InputFile = args[1];
  if (args.size() > 2) arguments.OutputFolder = args[2];
  return RunOperation(arguments, console, options);
}

}  // namespace zarc
