// The folder sink: where export writes every entry file. Small content is written directly;
// content past the size held whole goes through a temporary file that appears under its name
// only once the whole stream inflated.
#pragma once

#include <string>
#include <string_view>

#include "console.h"
#include "entry_content.h"
#include "entry_file.h"
#include "entry_plan.h"

namespace zarc {

class FolderSink {
 public:
  FolderSink(const EntryPlanner& planner, std::string folder, Console& console)
      : planner_(planner), folder_(std::move(folder)), console_(console) {}

  // The folder of an entry's directory part, made with every missing parent (where no link
  // leads elsewhere). Entries of one folder follow each other: made and checked once for them.
  const std::string& EnterFolder(std::string_view directory_part);

  // Prints "Exporting <file>" and writes the content held whole: the text of a message file
  // (whose conversion error is raised after the line), the raw bytes of any other.
  void WriteWhole(const std::string& file_name, const EntryKind& kind, const MemoryStream& content,
                  const ConvertedText& converted);

  // Raw content too large to hold, read again and written in pieces. The file appears, and its
  // line is printed, only once the whole stream inflated, so that a damaged entry ends the
  // run as when held whole: no line and no file. Write failures wait for the line, as when the
  // file is written whole.
  void WriteInPieces(const std::string& file_name, const EntryContent& content);

 private:
  const EntryPlanner& planner_;
  std::string folder_;
  Console& console_;
  std::string_view last_directory_part_;
  std::string directory_;
};

}  // namespace zarc
