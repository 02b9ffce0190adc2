// Errors: a kind that code compares, and a message made from the kind's one text.
#include "error.h"

#include <gtest/gtest.h>

#include <string>

namespace zarc {
namespace {

TEST(Error, MessageIsTheKindsTextWithItsDetails) {
  const struct {
    ErrorKind kind;
    std::initializer_list<std::string_view> details;
    std::string message;
  } cases[] = {
      {ErrorKind::kStreamRead, {}, "Stream read error"},
      {ErrorKind::kCannotOpenFile, {"/home/me/game.arc", "No such file or directory"},
       "Cannot open file \"/home/me/game.arc\". No such file or directory"},
      {ErrorKind::kCannotOpenFolder, {"/home/me/gmae", "Not a directory"},
       "Cannot open folder \"/home/me/gmae\". Not a directory"},
      {ErrorKind::kEntriesShareFile, {"a", "A", "out/a.tex"}, "Entries a and A differ but would share one file: out/a.tex"},
      {ErrorKind::kTooManyLines, {"ui/menu.txt", "94 lines", "93 messages"}, "ui/menu.txt has 94 lines for 93 messages"},
      {ErrorKind::kListIndexOutOfBounds, {"2"}, "List index out of bounds (2)"},
      // A detail is put in as it is, even where it looks like a place for another.
      {ErrorKind::kEntryLeavesFolder, {"..\\{}\\x"}, "Entry name leaves the output folder: ..\\{}\\x"},
      {ErrorKind::kZlib, {"data error"}, "data error"},
      {ErrorKind::kZlibOutOfMemory, {"insufficient memory"}, "insufficient memory"},
  };
  for (const auto& c : cases) {
    const Error error(c.kind, c.details);
    EXPECT_EQ(error.what(), c.message);
    EXPECT_EQ(error.Kind(), c.kind) << c.message;
  }
}

}  // namespace
}  // namespace zarc
