// ImportARC in-process: round trips, edits, the layout of the rebuilt archive, faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <zlib.h>

#include "archive_forge.h"
#include "error.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;
namespace fs = std::filesystem;

// One table entry as this file's own reader finds it, with its data already inflated so that tests
// compare contents rather than compressed bytes.
struct ParsedEntry {
  std::string name;
  std::int32_t zsize, offset;
  std::uint32_t size_field;
  ByteVector content;
};

// Reads four bytes little-endian; the top byte is widened to 32 bits before its shift by 24, so a
// high bit does not land in a signed int. Example: bytes 78 56 34 12 give 0x12345678.
std::uint32_t Le32(const ByteVector& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Inflates into a 1 MiB buffer cut to the inflated length; a zlib failure is recorded as a
// non-fatal test failure and the test goes on, so larger content would be reported as a failure
// here.
ByteVector Inflate(const ByteVector& archive, std::int32_t offset, std::int32_t zsize) {
  ByteVector out(1 << 20);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, archive.data() + offset, static_cast<uLong>(zsize)), Z_OK);
  out.resize(length);
  return out;
}

std::vector<ParsedEntry> Parse(const ByteVector& archive) {
  std::vector<ParsedEntry> entries;
  // The entry count is the little-endian 16-bit word at bytes 6 and 7 of the 8-byte header.
  const auto count = static_cast<std::int16_t>(archive[6] | (archive[7] << 8));
  for (int i = 0; i < count; ++i) {
    // Fixed 80-byte entries right after the 8-byte header: name from byte 0, ZSize at 68, the size
    // field at 72, Offset at 76. Example: entry 2 starts at 8 + 160 = 168, so its Offset is read
    // at 244.
    const std::size_t at = 8 + 80 * static_cast<std::size_t>(i);
    ParsedEntry e;
    // The name is taken up to the first zero byte of the entry.
    e.name = reinterpret_cast<const char*>(archive.data() + at);
    e.zsize = static_cast<std::int32_t>(Le32(archive, at + 68));
    e.size_field = Le32(archive, at + 72);
    e.offset = static_cast<std::int32_t>(Le32(archive, at + 76));
    e.content = Inflate(archive, e.offset, e.zsize);
    entries.push_back(e);
  }
  return entries;
}

class ImportTest : public ::testing::Test {
 public:
  std::string Arc() const { return temp_ / "game.arc"; }
  std::string Folder() const { return temp_ / "game"; }
  std::string NewFile() const { return Arc() + ".NEW"; }

  // Runs one operation on game.arc and the game folder. With an error pointer, a thrown Error is
  // handed back and is not a test failure, so tests can expect errors; without one, any Error
  // fails the test. The captured console lines are returned in both cases.
  std::vector<std::string> Run(bool (*operation)(const std::string&, const std::string&, Console&, const RunOptions&),
                               std::string* error = nullptr) {
    testing::CaptureConsole console;
    try {
      // The operation's bool result is ignored; only a thrown Error counts as a failure here.
      operation(Arc(), Folder(), console, RunOptions{ThreadsFromSetting(""), std::nullopt});
    } catch (const Error& e) {
      if (error) *error = e.what();
      else ADD_FAILURE() << e.what();
    }
    return console.lines;
  }
  void Export() { Run(ExportARC); }
  std::vector<std::string> Import(std::string* error = nullptr) { return Run(ImportARC, error); }

  // Every file in the archive's folder besides the archive itself, the .NEW and the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(temp_.str())) {
      const std::string name = item.path().filename().string();
      if (name != "game.arc" && name != "game.arc.NEW" && name != "game") names.push_back(name);
    }
    return names;
  }

  void WriteText(const std::string& relative, const std::string& text) {
    forge::WriteFile(Folder() + "/" + relative, forge::ToBytes(text));
  }

  testing::TempDir temp_;
};

// Only the message list is set; the rest of the GMD shape stays at its defaults.
forge::GmdSpec Messages(std::vector<std::string> messages) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = std::move(messages);
  return gmd_shape;
}

// Four entries whose exported files become menu.txt, logo.ttt, se.srq and top.mod (the first test
// expects these names). The last entry's content holds zero bytes, so it is built from a
// string_view with an explicit length of 7.
std::vector<forge::ArcEntrySpec> Entries() {
  return {
      forge::Entry("ui\\msg\\menu", forge::BuildGmd(Messages({"Start", "Line\r\nbreak", "\xC3\xA9t\xC3\xA9"}))),
      forge::Entry("tex\\logo", forge::ToBytes(std::string(5000, 'T') + "EX")),
      forge::Entry("snd/se", forge::ToBytes("SRQRabcabcabc")),
      forge::Entry("top", forge::ToBytes(std::string_view("MOD\0\1\2\3", 7))),
  };
}

TEST_F(ImportTest, UneditedRoundTripIsByteIdentical) {
  // The default data start, which elsewhere in these tests puts the data right after the table,
  // and a data start of 0x8000, which leaves a gap after the table that must survive too.
  for (std::int64_t data_start : {std::int64_t{-1}, std::int64_t{0x8000}}) {
    forge::ArcLayout layout;
    layout.data_start = data_start;
    const ByteVector source = forge::BuildArc(Entries(), layout);
    forge::WriteFile(Arc(), source);
    Export();
    const auto lines = Import();
    // The .NEW must equal the source byte for byte, and the archive itself must be left unchanged.
    EXPECT_EQ(forge::ReadFile(NewFile()), source) << data_start;
    EXPECT_EQ(forge::ReadFile(Arc()), source);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Importing files from game to game.arc...", "", "File Count: 4", "",
                         "Importing " + Folder() + "/ui/msg/menu.txt", "Importing " + Folder() + "/tex/logo.ttt",
                         "Importing " + Folder() + "/snd/se.srq", "Importing " + Folder() + "/top.mod", "Done.", ""}));
  }
}

TEST_F(ImportTest, LayoutOfARebuiltArchive) {
  // Data stored at level 9, and the first entry's data moved behind a gap at the end: the
  // rebuilt archive keeps everything before it as its prefix and packs the data after it.
  std::vector<forge::ArcEntrySpec> entries = Entries();
  // Each stored stream is inflated and deflated again at level 9. Later checks compare only
  // inflated content and fresh ZSize values, so the rebuilt archive may compress differently.
  for (auto& e : entries) {
    ByteVector content = Inflate(e.stored, 0, static_cast<std::int32_t>(e.stored.size()));
    ByteVector packed(compressBound(content.size()));
    uLongf length = packed.size();
    ASSERT_EQ(compress2(packed.data(), &length, content.data(), content.size(), 9), Z_OK);
    packed.resize(length);
    e.stored = packed;
  }
  forge::ArcLayout layout;
  layout.data_start = 0x200;
  ByteVector source = forge::BuildArc(entries, layout);
  // Move entry 0's data behind everything: the bytes before F keep entry 1's old data.
  const auto parsed = Parse(source);
  // Entry 0's compressed bytes are copied out. The original copy stays in place, so everything
  // before the new offset still holds the old data.
  ByteVector moved(source.begin() + parsed[0].offset, source.begin() + parsed[0].offset + parsed[0].zsize);
  // With a 1000-byte source, for example, 16 bytes of 0xEE follow and the moved data starts at
  // 1016.
  const auto new_offset = static_cast<std::uint32_t>(source.size() + 16);
  source.resize(source.size() + 16, 0xEE);
  source.insert(source.end(), moved.begin(), moved.end());
  // Writes the new offset, little-endian, over entry 0's Offset field (8 + 76).
  for (int k = 0; k < 4; ++k) source[8 + 76 + k] = static_cast<std::uint8_t>(new_offset >> (8 * k));
  forge::WriteFile(Arc(), source);
  Export();
  Import();

  const ByteVector rebuilt = forge::ReadFile(NewFile());
  const auto before = Parse(source), after = Parse(rebuilt);
  ASSERT_EQ(after.size(), before.size());
  // This offset is read from the patched source, so it is the moved data's offset, not the
  // original one. The rebuilt archive must place entry 0 exactly there, with each later entry
  // right after the one before it.
  const std::int32_t f = before[0].offset;
  std::int64_t expected_offset = f;
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].content, before[i].content) << i;
    EXPECT_EQ(after[i].offset, expected_offset) << i;
    EXPECT_EQ(after[i].size_field, before[i].size_field) << i;
    expected_offset += after[i].zsize;
  }
  // The rebuilt file ends right after the last entry's data, with nothing trailing.
  EXPECT_EQ(static_cast<std::int64_t>(rebuilt.size()), expected_offset);
  // The prefix is the source's, but for ZSize and Offset of every entry.
  ByteVector masked_source(source.begin(), source.begin() + f), masked_rebuilt(rebuilt.begin(), rebuilt.begin() + f);
  for (std::size_t i = 0; i < after.size(); ++i) {
    for (std::size_t field : {68u, 69u, 70u, 71u, 76u, 77u, 78u, 79u}) {
      masked_source[8 + 80 * i + field] = masked_rebuilt[8 + 80 * i + field] = 0;
    }
  }
  EXPECT_EQ(masked_rebuilt, masked_source);
}

TEST_F(ImportTest, EditsReachTheRebuiltArchive) {
  forge::WriteFile(Arc(), forge::BuildArc(Entries()));
  Export();
  // The byte order mark makes the text UTF-8. Inside a line, </n> becomes a CR LF in the message,
  // as the expected GMD shows. The files removed below make those entries keep their source
  // content.
  WriteText("ui/msg/menu.txt", "\xEF\xBB\xBFStart the journey</n>now\r\nLine</n>break\r\n\xE6\x97\xA5\r\n");
  forge::WriteFile(Folder() + "/snd/se.srq", forge::ToBytes("swapped"));
  ASSERT_TRUE(fs::remove(Folder() + "/top.mod"));
  ASSERT_TRUE(fs::remove(Folder() + "/tex/logo.ttt"));
  Import();

  // The unedited entries are compared against a freshly built copy of the source.
  const auto before = Parse(forge::BuildArc(Entries()));
  const auto after = Parse(forge::ReadFile(NewFile()));
  EXPECT_EQ(after[0].content, forge::BuildGmd(Messages({"Start the journey\r\nnow", "Line\r\nbreak", "\xE6\x97\xA5"})));
  // The size field is 0x40000000 with the new content length in the low bits; for the seven bytes
  // of "swapped" that is 0x40000007.
  EXPECT_EQ(after[0].size_field, 0x40000000u | static_cast<std::uint32_t>(after[0].content.size()));
  EXPECT_EQ(after[1].content, before[1].content);
  EXPECT_EQ(after[2].content, forge::ToBytes("swapped"));
  EXPECT_EQ(after[2].size_field, 0x40000000u | 7u);
  EXPECT_EQ(after[3].content, before[3].content);
}

TEST_F(ImportTest, TextFileWithoutMarkIsWindows1252) {
  forge::WriteFile(Arc(), forge::BuildArc(Entries()));
  Export();
  // With no byte order mark, the single bytes 0xE9 and 0x80 must come out as the UTF-8 sequences
  // in the expected messages. A lone LF ends a line just as CR LF does.
  WriteText("ui/msg/menu.txt", "caf\xE9\nline 2\r\n\x80");
  Import();
  const auto after = Parse(forge::ReadFile(NewFile()));
  EXPECT_EQ(after[0].content, forge::BuildGmd(Messages({"caf\xC3\xA9", "line 2", "\xE2\x82\xAC"})));
}

TEST_F(ImportTest, SizeFieldIsKeptWhenItDoesNotDescribeTheContent) {
  auto entries = Entries();
  // Neither field matches its content in the 0x40000000 | length form. After the files are
  // replaced, both fields must be written back unchanged.
  entries[2].size_field = 0x12345678;
  entries[3].size_field = 0x40000000u | 999;
  forge::WriteFile(Arc(), forge::BuildArc(entries));
  Export();
  forge::WriteFile(Folder() + "/snd/se.srq", forge::ToBytes("other"));
  forge::WriteFile(Folder() + "/top.mod", forge::ToBytes("other"));
  Import();
  const auto after = Parse(forge::ReadFile(NewFile()));
  EXPECT_EQ(after[2].size_field, 0x12345678u);
  EXPECT_EQ(after[3].size_field, 0x40000000u | 999u);
}

// Damage past the first bytes of an entry's data, with its entry file in the folder: a stream
// that fails anywhere leaves no content to name the file by, so the run stops without
// announcing it; one that is only cut short yields its first bytes, and the file replaces them.
TEST_F(ImportTest, DamagedDataWithAnEntryFile) {
  struct Case {
    const char* name;
    std::function<void(ByteVector&)> damage;  // entry 1's stored zlib stream
    std::string error;                    // empty: the run ends with "Done."
  };
  const Case cases[] = {
      {"check sum", [](ByteVector& s) { s.back() ^= 1; }, "Stream read error"},
      {"bad block type in the middle", [](ByteVector& s) { s[s.size() / 2] = 0xFF; }, "Stream read error"},
      // A stream that ends without its last block is damaged too: nothing of it is packed.
      {"cut short", [](ByteVector& s) { s.resize(s.size() / 2); }, "Stream read error"},
      {"check value missing", [](ByteVector& s) { s.resize(s.size() - 4); }, "Stream read error"},
  };
  // Content that inflates in many steps, so the damage lies well behind its first bytes.
  std::string logo_content = "TTTX";
  // A linear congruential sequence yields 300000 letters from 'a' to 'p' (the top four bits). The
  // stream is long, so inflating it takes many steps and the damage lies well behind its first
  // bytes.
  for (std::uint32_t k = 0, x = 1; k < 300000; ++k) {
    x = x * 1103515245u + 12345u;
    logo_content += static_cast<char>('a' + (x >> 28));
  }
  std::vector<forge::ArcEntrySpec> intact = Entries();
  intact[1] = forge::Entry("tex\\logo", forge::ToBytes(logo_content));
  for (const Case& c : cases) {
    // Each case starts from an intact archive and a fresh export, then puts the damaged archive in
    // place. The .NEW is removed so the existence check only sees this run's output.
    forge::WriteFile(Arc(), forge::BuildArc(intact));
    fs::remove_all(Folder());
    Export();
    forge::WriteFile(Folder() + "/tex/logo.ttt", forge::ToBytes("new logo"));
    auto entries = intact;
    c.damage(entries[1].stored);
    forge::WriteFile(Arc(), forge::BuildArc(entries));
    fs::remove(NewFile());

    std::string error;
    const auto lines = Import(&error);
    EXPECT_EQ(error, c.error) << c.name;
    const std::string logo = "Importing " + Folder() + "/tex/logo.ttt";
    // The logo's import line appears once on success and never when the run fails.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), logo), c.error.empty() ? 1 : 0) << c.name;
    if (!c.error.empty()) {
      EXPECT_FALSE(fs::exists(NewFile())) << c.name;
      continue;
    }
    const auto after = Parse(forge::ReadFile(NewFile()));
    EXPECT_EQ(after[1].content, forge::ToBytes("new logo")) << c.name;
    // The size field described the whole content, not the part that was stored.
    EXPECT_EQ(after[1].size_field, entries[1].size_field) << c.name;
  }
}

TEST_F(ImportTest, UnusualTables) {
  fs::create_directory(Folder());
  forge::ArcLayout layout;
  // An archive with an empty table followed by three stray bytes. The rebuilt file must be just
  // the 8-byte header, without those bytes.
  ByteVector empty = forge::BuildArc({}, layout);
  empty.insert(empty.end(), {1, 2, 3});
  forge::WriteFile(Arc(), empty);
  auto lines = Import();
  EXPECT_EQ(forge::ReadFile(NewFile()), ByteVector(empty.begin(), empty.begin() + 8));
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[lines.size() - 2], "Done.");
  fs::remove(NewFile());

  auto entries = Entries();
  // Four 80-byte entries end the table at 8 + 320 = 328, so an offset of 100 falls inside it.
  entries[0].offset = 100;  // inside the table of 4 entries
  forge::WriteFile(Arc(), forge::BuildArc(entries));
  std::string error;
  lines = Import(&error);
  EXPECT_EQ(error, "The first entry's data offset (100) lies inside the archive's header or table");
  EXPECT_FALSE(fs::exists(NewFile()));
}

TEST_F(ImportTest, FailuresWriteNoNewFileAndKeepAnEarlierOne) {
  const ByteVector earlier = forge::ToBytes("earlier result");
  struct Case {
    const char* name;
    std::function<void(ImportTest&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"too few lines", [](ImportTest& t) { t.WriteText("ui/msg/menu.txt", "\xEF\xBB\xBFonly one\r\n"); },
       "List index out of bounds (1)"},
      {"bad UTF-8 in a marked text", [](ImportTest& t) { t.WriteText("ui/msg/menu.txt", "\xEF\xBB\xBF\xFF"); },
       "No mapping for the Unicode character exists in the target multi-byte code page"},
      {"a folder is no entry file", [](ImportTest& t) {
         fs::remove(t.Folder() + "/top.mod");
         fs::create_directory(t.Folder() + "/top.mod");
       },
       ""},
  };
  for (const Case& c : cases) {
    forge::WriteFile(Arc(), forge::BuildArc(Entries()));
    fs::remove_all(Folder());
    Export();
    // Each case first writes an earlier .NEW that a failing run must leave byte for byte.
    forge::WriteFile(NewFile(), earlier);
    c.arrange(*this);
    std::string error;
    Import(&error);
    EXPECT_EQ(error, c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(forge::ReadFile(NewFile()), earlier) << c.name;
    }
    // A failed or finished run must leave no other files beside the archive, the .NEW and the
    // folder.
    EXPECT_TRUE(Leftovers().empty()) << c.name;
  }
}

// A link in the folder is never followed, dangling or not, to a file or to a folder: it could
// pack a private file into the archive the user shares.
TEST_F(ImportTest, LinksInTheFolderAreRefused) {
  forge::WriteFile(Arc(), forge::BuildArc(Entries()));
  const ByteVector earlier = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> arrange;
    std::string link;  // below the folder
  } cases[] = {
      {"dangling link as entry file", [](const std::string& f) { fs::create_symlink(f + "/nowhere", f + "/snd/se.srq"); },
       "/snd/se.srq"},
      {"link to a private file", [](const std::string& f) {
         forge::WriteFile(f + "/../secret.txt", {'s'});
         fs::create_symlink(f + "/../secret.txt", f + "/snd/se.srq");
       },
       "/snd/se.srq"},
      {"folder that is a link", [](const std::string& f) {
         fs::rename(f + "/snd", f + "/../elsewhere");
         fs::create_directory_symlink(f + "/../elsewhere", f + "/snd");
       },
       "/snd"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh export of the same archive, so one case's links do not carry
    // into the next.
    fs::remove_all(Folder());
    fs::remove_all(temp_ / "elsewhere");
    Export();
    fs::remove(Folder() + "/snd/se.srq");
    c.arrange(Folder());
    forge::WriteFile(NewFile(), earlier);
    std::string error;
    Import(&error);
    EXPECT_EQ(error, "The folder holds a link, which is not followed: " + Folder() + c.link) << c.name;
    EXPECT_EQ(forge::ReadFile(NewFile()), earlier) << c.name;
    // Targets outside the folder are removed before the leftover check, so only the operation's
    // own leftovers could fail it.
    fs::remove_all(temp_ / "elsewhere");
    fs::remove(temp_ / "secret.txt");
    EXPECT_TRUE(Leftovers().empty()) << c.name;
  }
}

// The folder given may itself be a link.
TEST_F(ImportTest, TheFolderGivenMayBeALink) {
  forge::WriteFile(Arc(), forge::BuildArc(Entries()));
  Export();
  fs::rename(Folder(), temp_ / "real");
  fs::create_directory_symlink(temp_ / "real", Folder());
  std::string error;
  Import(&error);
  EXPECT_EQ(error, "");
  // Through the linked folder, an unedited import rebuilds the archive byte for byte.
  EXPECT_EQ(forge::ReadFile(NewFile()), forge::ReadFile(Arc()));
}

TEST_F(ImportTest, NewPathThatIsAFolder) {
  forge::WriteFile(Arc(), forge::BuildArc(Entries()));
  Export();
  fs::create_directory(NewFile());
  std::string error;
  Import(&error);
  // The expected message carries the system's text for a directory.
  EXPECT_EQ(error, "Cannot create file \"" + NewFile() + "\". Is a directory");
  // The failing run must leave the directory in place.
  EXPECT_TRUE(fs::is_directory(NewFile()));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ImportTest, BadEntriesStopTheRun) {
  struct Case {
    const char* name;
    std::function<void(std::vector<forge::ArcEntrySpec>&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"name leaves the folder", [](auto& e) { e[1].name = "..\\..\\evil"; }, "Entry name leaves the output folder: ..\\..\\evil"},
      {"data past the end", [](auto& e) { e[3].zsize = 1 << 20; }, "Stream read error"},
      {"negative offset", [](auto& e) { e[2].offset = -4; }, "Stream read error"},
      {"zero size", [](auto& e) { e[2].zsize = 0; }, "Stream read error"},
      {"data that does not inflate", [](auto& e) { e[2].stored[0] = 0x00; }, "Stream read error"},
  };
  // The entries are at fault, not the folder.
  fs::create_directory(Folder());
  for (const Case& c : cases) {
    auto entries = Entries();
    c.arrange(entries);
    forge::WriteFile(Arc(), forge::BuildArc(entries));
    // Removing the .NEW first lets the next checks tell that this run wrote none.
    fs::remove(NewFile());
    std::string error;
    const auto lines = Import(&error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(fs::exists(NewFile())) << c.name;
    // A run stopped by an error never reaches the final "Done." line.
    EXPECT_NE(lines.back(), "Done.") << c.name;
    EXPECT_TRUE(Leftovers().empty()) << c.name;
  }
}

}  // namespace
}  // namespace zarc
