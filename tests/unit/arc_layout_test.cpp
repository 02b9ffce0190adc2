// Every ARC layout: exported, rebuilt byte for byte, rebuilt in its own layout after edits, told
// apart where two readings could fit, and refused by name where it holds no files or its key is
// unknown. Rebuilt archives are checked by a table reader of their own that knows only where
// each layout puts its fields.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arc_cipher.h"
#include "archive_forge.h"
#include "error.h"
#include "messages.h"
#include "operation.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;
namespace fs = std::filesystem;

using Operation = bool (*)(const std::string&, const std::string&, Console&, const RunOptions&);

// ---------------------------------------------------------------------------------------
// Keys

// A key in no game's table, given to the tool by the user (ZARC_ARC_KEY to the program).
const std::string kEnvironmentKey = "Zantobel test key, in no game";
// A key the tool is never told.
const std::string kForeignKey = "a key nobody gave the tool";

enum class KeyOf { kNone, kDragonsDogmaOnline, kStories2, kExplore, kDualDestinies, kEnvironment };

// The games' keys as their players published them, written out here so that a typo in the
// tool's own table fails the tests.
ByteVector KeyBytes(KeyOf key) {
  switch (key) {
    case KeyOf::kEnvironment: return forge::ToBytes(kEnvironmentKey);
    case KeyOf::kDragonsDogmaOnline: return forge::ToBytes("ABB(DF2I8[{Y-oS_CCMy(@<}qR}WYX11M)w[5V.~CbjwM5q<F1Iab+-");
    case KeyOf::kStories2: return forge::ToBytes("QZHaM;-5:)dV#");
    case KeyOf::kExplore: return forge::ToBytes("kaseoa nkaeka;eawf3");
    // "imaguy_uyrag_igurustim_" backwards, XORed with "enokok_ikorodo_odohuran", the index's
    // low two bits on top.
    case KeyOf::kDualDestinies:
      return {0x3A, 0x43, 0x86, 0xDF, 0x1C, 0x5E, 0xAD, 0xDC, 0x0C, 0x46, 0xAD, 0xC8,
              0x05, 0x5D, 0xA6, 0xDA, 0x3B, 0x56, 0x9D, 0xD2, 0x13, 0x4C, 0x87};
    case KeyOf::kNone: break;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Layouts

struct LayoutRow {
  std::string name;
  forge::ArcLayout layout;  // its key is set from `key`
  KeyOf key = KeyOf::kNone;
  std::uint32_t flags = 0x40000000;
  int window_bits = 15;       // of every deflated entry but the last
  int last_window_bits = 15;  // of the last entry
  unsigned stored = 0;        // bit i: entry i stored as it is
  std::uint32_t extra = 0;    // entry i's extra field is extra + i
  std::string layout_line;    // empty: the tool prints none
};

void PrintTo(const LayoutRow& row, std::ostream* out) { *out << row.name; }

LayoutRow Row(std::string name, std::uint16_t version, std::int64_t entry_size, std::string layout_line) {
  LayoutRow row;
  row.name = std::move(name);
  row.layout.version = version;
  row.layout.entry_size = entry_size;
  row.layout_line = std::move(layout_line);
  return row;
}

LayoutRow BigEndian(LayoutRow row) {
  row.layout.big_endian = true;
  row.flags = 5;
  return row;
}

LayoutRow Encrypted(LayoutRow row, KeyOf key) {
  row.layout.magic = forge::kArccMagic;
  row.key = key;
  row.layout.key = KeyBytes(key);
  return row;
}

std::vector<LayoutRow> LayoutRows() {
  std::vector<LayoutRow> rows;
  rows.push_back(Row("v7", 7, 80, ""));
  rows.push_back(Row("v7_128ByteNames", 7, 144, "Layout: ARC version 7, 8-byte header, 144-byte entries"));
  rows.push_back(Row("v8", 8, 80, "Layout: ARC version 8, 8-byte header, 80-byte entries"));
  {
    LayoutRow row = Row("v4_PlainSizeField", 4, 80, "Layout: ARC version 4, 8-byte header, 80-byte entries");
    row.flags = 0;
    rows.push_back(row);
  }
  {
    LayoutRow row = Row("v9_84ByteEntries", 9, 84, "Layout: ARC version 9, 8-byte header, 84-byte entries");
    row.extra = 0xC0DE0100;
    rows.push_back(row);
  }
  const std::pair<std::uint16_t, std::string> twelve_byte_headers[] = {{0x10, "0x10"}, {0x11, "0x11"}, {0x13, "0x13"}};
  for (const auto& [version, text] : twelve_byte_headers) {
    LayoutRow row = Row("v" + text, version, 80, "Layout: ARC version " + text + ", 12-byte header, 80-byte entries");
    row.layout.header_word = 0x2A;
    if (version == 0x13) {
      row.flags = 0x20000000;
      row.layout.data_start = 12 + 4 * 80 + 4;  // the next 16-byte boundary
    }
    rows.push_back(row);
  }
  {
    LayoutRow row =
        BigEndian(Row("BigEndian_v8", 8, 80, "Layout: big-endian ARC version 8, 8-byte header, 80-byte entries"));
    row.window_bits = 14;
    row.last_window_bits = 12;
    rows.push_back(row);
  }
  rows.push_back(BigEndian(
      Row("BigEndian_128ByteNames", 7, 144, "Layout: big-endian ARC version 7, 8-byte header, 144-byte entries")));
  rows.push_back(Encrypted(Row("ARCC_DragonsDogmaOnline", 7, 80,
                               "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the "
                               "Dragon's Dogma Online key"),
                           KeyOf::kDragonsDogmaOnline));
  rows.push_back(Encrypted(Row("ARCC_128ByteNames_Stories2", 7, 144,
                               "Layout: ARCC version 7, 8-byte header, 144-byte entries, Blowfish with the "
                               "Monster Hunter Stories 2 key"),
                           KeyOf::kStories2));
  rows.push_back(Encrypted(Row("ARCC_Explore", 7, 80,
                               "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the "
                               "Monster Hunter Explore key"),
                           KeyOf::kExplore));
  rows.push_back(Encrypted(Row("ARCC_DualDestinies", 7, 80,
                               "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the "
                               "Ace Attorney: Dual Destinies (Android) key"),
                           KeyOf::kDualDestinies));
  rows.push_back(Encrypted(Row("ARCC_KeyFromEnvironment", 7, 80,
                               "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the key of "
                               "ZARC_ARC_KEY"),
                           KeyOf::kEnvironment));
  {
    LayoutRow row = Row("v7_StoredEntries", 7, 80, "");
    row.stored = 0b0011;
    rows.push_back(row);
  }
  {
    LayoutRow row = BigEndian(
        Row("BigEndian_StoredEntry", 8, 80, "Layout: big-endian ARC version 8, 8-byte header, 80-byte entries"));
    row.stored = 0b0010;
    rows.push_back(row);
  }
  {
    // Stored content padded to whole blocks: the last entry's length is no multiple of 8.
    LayoutRow row = Encrypted(Row("ARCC_StoredEntries", 7, 80,
                                  "Layout: ARCC version 7, 8-byte header, 80-byte entries, Blowfish with the "
                                  "Dragon's Dogma Online key"),
                              KeyOf::kDragonsDogmaOnline);
    row.stored = 0b1010;
    rows.push_back(row);
  }
  return rows;
}

std::string RowName(const LayoutRow& row) { return row.name; }

// ---------------------------------------------------------------------------------------
// Entries

// "TEX\0" (never a zlib header) and then runs and noise.
ByteVector Texture(std::size_t size, std::uint32_t seed) {
  ByteVector out = forge::ToBytes(std::string_view("TEX\0", 4));
  std::uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    const std::size_t run = (state >> 8) % 200;
    const bool noise = (state >> 20) % 3 == 0;
    for (std::size_t i = 0; i < run && out.size() < size; ++i) {
      state = state * 1664525u + 1013904223u;
      out.push_back(noise ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>('a' + run % 26));
    }
  }
  out.resize(size);
  return out;
}

const std::vector<std::string> kMessages = {"Start", "Second line", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"};

forge::GmdSpec Messages(std::vector<std::string> messages) {
  forge::GmdSpec gmd_shape;
  gmd_shape.name = "talk";
  gmd_shape.messages = std::move(messages);
  return gmd_shape;
}

// A message file's text as export writes it: a byte order mark, one message a line.
std::string TextOf(const std::vector<std::string>& messages) {
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& message : messages) text += message + "\r\n";
  return text;
}

struct EntryContent {
  std::string name;  // in the table
  std::string file;  // exported, under the folder
  ByteVector content;
  std::uint32_t type;
};

// A message file, a replaceable raw file, a raw file in a nested folder (past 64 bytes of name
// where the layout allows it) and one at the top.
std::vector<EntryContent> Contents(const LayoutRow& row) {
  const std::string sound = row.layout.entry_size == 144 ? "snd\\" + std::string(90, 'w') + "\\bgm" : "snd\\se\\bgm";
  std::string sound_file = sound;
  std::replace(sound_file.begin(), sound_file.end(), '\\', '/');
  ByteVector song = forge::ToBytes("SRQR");
  for (int i = 0; i < 60; ++i) song.insert(song.end(), {'l', 'a', static_cast<std::uint8_t>(i)});
  return {
      {"ui\\msg\\talk", "ui/msg/talk.txt", forge::BuildGmd(Messages(kMessages)), 0x242BB29A},
      {"tex\\logo", "tex/logo.tex", Texture(3000, 1), 0x241F5DEB},
      {sound, sound_file + ".srq", song, 0x7D1530C2},
      {"top", "top.mod", forge::ToBytes(std::string("MOD\0\1\2\3", 7) + " top of the archive"), 0x58A15856},
  };
}

int WindowOf(const LayoutRow& row, std::size_t i, std::size_t count) {
  return i + 1 == count ? row.last_window_bits : row.window_bits;
}

std::vector<forge::ArcEntrySpec> TableEntries(const LayoutRow& row, const std::vector<EntryContent>& contents) {
  std::vector<forge::ArcEntrySpec> entries;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const EntryContent& c = contents[i];
    forge::ArcEntrySpec entry =
        (row.stored >> i) & 1
            ? forge::StoredEntryFor(row.layout, c.name, c.content, row.flags, c.type)
            : forge::EntryFor(row.layout, c.name, c.content, row.flags, c.type, WindowOf(row, i, contents.size()));
    if (row.extra != 0) entry.extra_field = row.extra + static_cast<std::uint32_t>(i);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---------------------------------------------------------------------------------------
// Runs

struct Outcome {
  std::vector<std::string> lines;
  std::string error;
};

class Workspace {
 public:
  std::string Arc(const std::string& stem = "game") const { return temp_ / (stem + ".arc"); }
  std::string Folder(const std::string& stem = "game") const { return temp_ / stem; }
  std::string NewFile() const { return Arc() + ".NEW"; }
  ByteVector Rebuilt() const { return forge::ReadFile(NewFile()); }

  // The key the user gives the runs.
  std::optional<std::string> key;

  Outcome Run(Operation operation, unsigned threads, const std::string& stem = "game") {
    fs::remove(Arc(stem) + ".NEW");
    Outcome outcome;
    testing::CaptureConsole console;
    try {
      operation(Arc(stem), Folder(stem), console, RunOptions{threads, key});
    } catch (const Error& error) {
      outcome.error = error.what();
    }
    outcome.lines = std::move(console.lines);
    return outcome;
  }

  // The program's way: errors as an "ERROR: " line.
  std::vector<std::string> RunProgram(const std::string& option, unsigned threads) {
    fs::remove(NewFile());
    testing::CaptureConsole console;
    RunOperation({option, Arc(), Folder()}, console, RunOptions{threads, key});
    return console.lines;
  }

 private:
  testing::TempDir temp_;
};

// Every regular file under folder, relative, with '/' between levels.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.insert(fs::relative(item.path(), folder).generic_string());
  }
  return files;
}

// The folder holds exactly the entries' files, each with the bytes given (a message file's text
// for a GMD).
void ExpectExportedFiles(const std::string& folder, const std::vector<EntryContent>& contents,
                         const std::vector<ByteVector>& file_bytes) {
  std::set<std::string> expected;
  for (const EntryContent& c : contents) expected.insert(c.file);
  ASSERT_EQ(FilesUnder(folder), expected);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    EXPECT_TRUE(forge::ReadFile(folder + "/" + contents[i].file) == file_bytes[i]) << contents[i].file;
  }
}

std::vector<ByteVector> FileBytes(const std::vector<EntryContent>& contents, const std::string& text) {
  std::vector<ByteVector> bytes;
  for (const EntryContent& c : contents) bytes.push_back(c.file.ends_with(".txt") ? forge::ToBytes(text) : c.content);
  return bytes;
}

// The layout line, when one is expected, comes right after the announcement and its empty line
// and before the count; otherwise there is none.
void ExpectLayoutLine(const std::vector<std::string>& lines, const std::string& expected, std::size_t count) {
  std::vector<std::string> layout_lines;
  for (const std::string& line : lines) {
    if (line.starts_with("Layout:")) layout_lines.push_back(line);
  }
  const auto count_line = std::find(lines.begin(), lines.end(), "File Count: " + std::to_string(count));
  ASSERT_TRUE(count_line != lines.end()) << "no count line; the first lines: "
                                         << ::testing::PrintToString(std::vector<std::string>(
                                                lines.begin(),
                                                lines.begin() + std::min<std::ptrdiff_t>(6, std::ssize(lines))));
  if (expected.empty()) {
    EXPECT_EQ(layout_lines, std::vector<std::string>());
    EXPECT_EQ(count_line - lines.begin(), 2);
  } else {
    EXPECT_EQ(layout_lines, std::vector<std::string>({expected}));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], expected);
    EXPECT_GT(count_line - lines.begin(), 2);
  }
}

// ---------------------------------------------------------------------------------------
// A table reader of the tests' own, by field positions per layout

std::uint32_t Get32(const ByteVector& bytes, std::size_t at, bool big_endian) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t byte = bytes.at(at + static_cast<std::size_t>(k));
    value |= byte << (big_endian ? 24 - 8 * k : 8 * k);
  }
  return value;
}

std::size_t HeaderSizeOf(const LayoutRow& row) {
  const std::uint16_t v = row.layout.version;
  return v == 0x10 || v == 0x11 || v == 0x13 ? 12 : 8;
}

std::uint32_t SizeOf(const LayoutRow& row, std::uint32_t field) {
  if (row.layout.big_endian) return field >> 3;
  return row.layout.version == 4 ? field : field & 0x1FFFFFFF;
}

std::uint32_t FlagsOf(const LayoutRow& row, std::uint32_t field) {
  if (row.layout.big_endian) return field & 7;
  return row.layout.version == 4 ? 0 : field & ~0x1FFFFFFFu;
}

struct OracleEntry {
  std::string name;
  std::uint32_t type = 0, packed = 0, size_field = 0, extra = 0, offset = 0;
};

struct OracleTable {
  std::size_t table_end = 0;
  std::vector<OracleEntry> entries;
};

OracleTable ReadByLayout(const ByteVector& archive, const LayoutRow& row) {
  const bool be = row.layout.big_endian;
  const std::size_t header = HeaderSizeOf(row);
  const auto stride = static_cast<std::size_t>(row.layout.entry_size);
  const std::size_t name_size = stride == 144 ? 128 : 64;
  const std::size_t count = be ? (archive.at(6) << 8 | archive.at(7)) : (archive.at(7) << 8 | archive.at(6));
  OracleTable table;
  table.table_end = header + count * stride;
  if (archive.size() < table.table_end) {
    ADD_FAILURE() << "the table runs past the archive's end";
    return table;
  }
  ByteVector bytes(archive.begin() + static_cast<std::ptrdiff_t>(header),
                   archive.begin() + static_cast<std::ptrdiff_t>(table.table_end));
  if (row.layout.key) ArcCipher(*row.layout.key).Decrypt(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * stride;
    OracleEntry e;
    const auto name_begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    e.name.assign(name_begin, std::find(name_begin, name_begin + static_cast<std::ptrdiff_t>(name_size), 0));
    e.type = Get32(bytes, at + name_size, be);
    e.packed = Get32(bytes, at + name_size + 4, be);
    e.size_field = Get32(bytes, at + name_size + 8, be);
    if (stride == 84) e.extra = Get32(bytes, at + name_size + 12, be);
    e.offset = Get32(bytes, at + stride - 4, be);
    table.entries.push_back(e);
  }
  return table;
}

// The bytes an entry's table fields point at.
ByteVector RawDataOf(const ByteVector& archive, const OracleEntry& e) {
  if (std::uint64_t{e.offset} + e.packed > archive.size()) {
    ADD_FAILURE() << e.name << ": data past the archive's end";
    return {};
  }
  return ByteVector(archive.begin() + e.offset, archive.begin() + e.offset + e.packed);
}

// Those bytes decrypted under the row's key.
ByteVector DataOf(const ByteVector& archive, const OracleEntry& e, const LayoutRow& row) {
  ByteVector data = RawDataOf(archive, e);
  if (row.layout.key) ArcCipher(*row.layout.key).Decrypt(data);
  return data;
}

bool IsZlibHeader(const ByteVector& data) {
  return data.size() >= 2 && (data[0] & 0x0F) == 8 && (data[0] >> 4) <= 7 && ((data[0] << 8) | data[1]) % 31 == 0;
}

int WindowBits(const ByteVector& zlib_stream) { return (zlib_stream[0] >> 4) + 8; }

// The content of a zlib stream (bytes after its end ignored); nothing for a broken one.
std::optional<ByteVector> Inflate(const ByteVector& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  ByteVector out;
  ByteVector chunk(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// The rebuilt archive against its source: the same header and the same entries in the same
// layout, each holding contents[i] and kept the way its source entry was kept (stored, or zlib
// with the same window); entries from `unedited` on keep their source bytes.
void ExpectRebuiltInLayout(const ByteVector& source, const ByteVector& rebuilt, const LayoutRow& row,
                           const std::vector<ByteVector>& contents, std::size_t unedited) {
  const std::size_t header = HeaderSizeOf(row);
  ASSERT_GE(rebuilt.size(), header);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(header), rebuilt.begin()))
      << "header";
  const OracleTable before = ReadByLayout(source, row);
  const OracleTable after = ReadByLayout(rebuilt, row);
  ASSERT_EQ(after.entries.size(), contents.size());
  ASSERT_EQ(before.entries.size(), contents.size());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const OracleEntry& was = before.entries[i];
    const OracleEntry& now = after.entries[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " " + was.name);
    EXPECT_EQ(now.name, was.name);
    EXPECT_EQ(now.type, was.type);
    EXPECT_EQ(now.extra, was.extra);
    EXPECT_EQ(FlagsOf(row, now.size_field), FlagsOf(row, was.size_field));
    EXPECT_EQ(SizeOf(row, now.size_field), contents[i].size());
    EXPECT_GE(now.offset, after.table_end);
    if (row.layout.key) {
      EXPECT_EQ(now.packed % kCipherBlock, 0u);
    }
    ranges.emplace_back(now.offset, std::uint64_t{now.offset} + now.packed);

    const ByteVector was_data = DataOf(source, was, row);
    const ByteVector data = DataOf(rebuilt, now, row);
    if ((row.stored >> i) & 1) {
      // Zero bytes pad stored content to whole blocks in an encrypted archive.
      ByteVector padded = contents[i];
      if (row.layout.key) padded.resize((padded.size() + kCipherBlock - 1) / kCipherBlock * kCipherBlock, 0);
      EXPECT_EQ(now.packed, padded.size());
      EXPECT_FALSE(IsZlibHeader(data));
      EXPECT_TRUE(data == padded);
    } else {
      ASSERT_TRUE(IsZlibHeader(data));
      ASSERT_TRUE(IsZlibHeader(was_data));
      EXPECT_EQ(WindowBits(data), WindowBits(was_data));
      const std::optional<ByteVector> inflated = Inflate(data);
      EXPECT_TRUE(inflated && *inflated == contents[i]);
    }
    if (i >= unedited) {
      EXPECT_TRUE(RawDataOf(rebuilt, now) == RawDataOf(source, was)) << "unedited entry's bytes";
    }
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "overlap";
}

// ---------------------------------------------------------------------------------------

class ArcLayoutRoundTrip : public ::testing::TestWithParam<std::tuple<LayoutRow, unsigned>> {};

TEST_P(ArcLayoutRoundTrip, ExportsRebuildsAndKeepsItsLayoutThroughEdits) {
  const auto& [row, threads] = GetParam();
  Workspace work;
  if (row.key == KeyOf::kEnvironment) work.key = kEnvironmentKey;
  const std::vector<EntryContent> contents = Contents(row);
  const ByteVector source = forge::BuildArc(TableEntries(row, contents), row.layout);
  forge::WriteFile(work.Arc(), source);

  const Outcome exported = work.Run(ExportARC, threads);
  ASSERT_EQ(exported.error, "");
  ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(exported.lines, row.layout_line, contents.size()));
  ASSERT_NO_FATAL_FAILURE(ExpectExportedFiles(work.Folder(), contents, FileBytes(contents, TextOf(kMessages))));

  for (const Operation operation : {ImportARC, UpdateARC}) {
    SCOPED_TRACE(operation == ImportARC ? "unedited import" : "unedited update");
    const Outcome run = work.Run(operation, threads);
    ASSERT_EQ(run.error, "");
    ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(run.lines, row.layout_line, contents.size()));
    EXPECT_TRUE(work.Rebuilt() == source);
  }

  // One message line edited, the raw file replaced by longer content of the same kind.
  std::vector<std::string> edited_messages = kMessages;
  edited_messages[1] = "Second line, edited to be longer";
  forge::WriteFile(work.Folder() + "/" + contents[0].file, forge::ToBytes(TextOf(edited_messages)));
  const ByteVector replacement = Texture(4321, 2);
  forge::WriteFile(work.Folder() + "/" + contents[1].file, replacement);
  std::vector<EntryContent> edited = contents;
  edited[0].content = forge::BuildGmd(Messages(edited_messages));
  edited[1].content = replacement;
  std::vector<ByteVector> edited_contents;
  for (const EntryContent& c : edited) edited_contents.push_back(c.content);

  for (const Operation operation : {ImportARC, UpdateARC}) {
    SCOPED_TRACE(operation == ImportARC ? "edited import" : "edited update");
    const Outcome run = work.Run(operation, threads);
    ASSERT_EQ(run.error, "");
    ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(run.lines, row.layout_line, contents.size()));
    const ByteVector rebuilt = work.Rebuilt();
    ExpectRebuiltInLayout(source, rebuilt, row, edited_contents, 2);

    // The tool reads its own archive back: the edits and the unedited entries.
    forge::WriteFile(work.Arc("edited"), rebuilt);
    fs::remove_all(work.Folder("edited"));
    const Outcome again = work.Run(ExportARC, threads, "edited");
    ASSERT_EQ(again.error, "");
    ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(again.lines, row.layout_line, contents.size()));
    ExpectExportedFiles(work.Folder("edited"), edited, FileBytes(edited, TextOf(edited_messages)));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArcLayoutRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(LayoutRows()), ::testing::Values(1u, 4u)),
                         [](const auto& info) {
                           return RowName(std::get<0>(info.param)) + "_threads" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------
// Damaged archives of every layout end the run at the damaged entry.

enum class Damage { kOffsetPastEnd, kNeitherZlibNorStored, kStreamCheckValue };

std::string DamageName(Damage damage) {
  switch (damage) {
    case Damage::kOffsetPastEnd:
      return "OffsetPastEnd";
    case Damage::kNeitherZlibNorStored:
      return "NeitherZlibNorStored";
    case Damage::kStreamCheckValue:
      return "StreamCheckValue";
  }
  return "";
}

void PrintTo(Damage damage, std::ostream* out) { *out << DamageName(damage); }

// The archive with entry 1 damaged.
ByteVector Damaged(const LayoutRow& row, const std::vector<EntryContent>& contents, Damage damage) {
  std::vector<forge::ArcEntrySpec> entries = TableEntries(row, contents);
  forge::ArcEntrySpec& entry = entries[1];
  switch (damage) {
    case Damage::kOffsetPastEnd:
      entry.offset = static_cast<std::int32_t>(forge::BuildArc(entries, row.layout).size() + 64);
      break;
    case Damage::kNeitherZlibNorStored:
      // Shorter than the size field says, and no zlib header.
      entry.stored = forge::ToBytes("\x13\x37 these bytes are neither a zlib stream nor the content");
      break;
    case Damage::kStreamCheckValue: {
      const std::uint32_t extra = entry.extra_field;
      entry = forge::EntryFor(row.layout, contents[1].name, contents[1].content, row.flags, contents[1].type);
      entry.extra_field = extra;
      entry.stored[entry.stored.size() - 2] ^= 0x55;  // the check value at the stream's end
      break;
    }
  }
  return forge::BuildArc(entries, row.layout);
}

std::size_t ErrorLines(const std::vector<std::string>& lines) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("ERROR: "); }));
}

class ArcLayoutDamage : public ::testing::TestWithParam<std::tuple<LayoutRow, Damage>> {};

TEST_P(ArcLayoutDamage, RunEndsWithAnErrorAndNoFileForTheEntry) {
  const auto& [row, damage] = GetParam();
  Workspace work;
  if (row.key == KeyOf::kEnvironment) work.key = kEnvironmentKey;
  const std::vector<EntryContent> contents = Contents(row);
  const ByteVector damaged = Damaged(row, contents, damage);

  forge::WriteFile(work.Arc(), damaged);
  const std::vector<std::string> exported = work.RunProgram("-e", 2);
  ASSERT_FALSE(exported.empty());
  EXPECT_TRUE(exported.back().starts_with("ERROR: ")) << exported.back();
  EXPECT_EQ(ErrorLines(exported), 1u);
  // One damaged entry does not hide the layout: the run gets as far as that entry. Entry 0
  // comes before the damage; nothing from it on is written.
  ExpectLayoutLine(exported, row.layout_line, contents.size());
  EXPECT_EQ(FilesUnder(work.Folder()), std::set<std::string>({contents[0].file}));

  // Import and update of a whole folder stop at the same entry.
  fs::remove_all(work.Folder());
  forge::WriteFile(work.Arc(), forge::BuildArc(TableEntries(row, contents), row.layout));
  ASSERT_EQ(work.Run(ExportARC, 2).error, "");
  forge::WriteFile(work.Arc(), damaged);
  for (const std::string option : {"-i", "-u"}) {
    SCOPED_TRACE(option);
    const std::vector<std::string> lines = work.RunProgram(option, 2);
    ASSERT_FALSE(lines.empty()) << option;
    EXPECT_TRUE(lines.back().starts_with("ERROR: ")) << option << ": " << lines.back();
    EXPECT_EQ(ErrorLines(lines), 1u) << option;
    ExpectLayoutLine(lines, row.layout_line, contents.size());
    EXPECT_FALSE(fs::exists(work.NewFile())) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArcLayoutDamage,
                         ::testing::Combine(::testing::ValuesIn(LayoutRows()),
                                            ::testing::Values(Damage::kOffsetPastEnd, Damage::kNeitherZlibNorStored,
                                                              Damage::kStreamCheckValue)),
                         [](const auto& info) {
                           return RowName(std::get<0>(info.param)) + "_" + DamageName(std::get<1>(info.param));
                         });

// Stored or deflated as the bytes say, in every layout: data whose packed size is its length
// is deflated only where it inflates, within its bytes, to that length.
class ArcLayoutCoding : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(ArcLayoutCoding, StoredOrDeflatedAsTheBytesSay) {
  const LayoutRow& row = GetParam();
  ByteVector even = forge::ToBytes(std::string("TEX\0", 4) + std::string(96, 'a'));
  ByteVector even_packed = forge::Deflate(even);
  even_packed.resize(even.size(), 0);
  const ByteVector lead = forge::ToBytes("x^hello world");
  const ByteVector stream = forge::StoredZlib(forge::ToBytes("TEX, stored in a stream"));
  const ByteVector plain = forge::ToBytes(std::string("MOD\0", 4) + " deflated");
  forge::ArcLayout layout = row.layout;
  layout.data_start = -1;  // five entries: the data right after the table
  const ByteVector source = forge::BuildArc(
      {forge::StoredEntryFor(layout, "lead", lead, row.flags), forge::StoredEntryFor(layout, "stream", stream, row.flags),
       forge::StoredEntryFor(layout, "even", even_packed, row.flags), forge::StoredEntryFor(layout, "empty", {}, row.flags),
       forge::EntryFor(layout, "plain", plain, row.flags)},
      layout);
  const std::map<std::string, ByteVector> files = {
      {"lead.x^h", lead}, {"stream.x__", stream}, {"even.tex", even}, {"empty.", {}}, {"plain.mod", plain}};
  Workspace work;
  if (row.key == KeyOf::kEnvironment) work.key = kEnvironmentKey;
  forge::WriteFile(work.Arc(), source);
  auto expect_files = [&](const std::string& folder) {
    for (const auto& [file, content] : files) EXPECT_TRUE(forge::ReadFile(folder + "/" + file) == content) << file;
    EXPECT_EQ(FilesUnder(folder).size(), files.size());
  };

  ASSERT_EQ(work.Run(ExportARC, 2).error, "");
  expect_files(work.Folder());
  ASSERT_EQ(work.Run(UpdateARC, 2).error, "");
  EXPECT_TRUE(work.Rebuilt() == source);
  // Packed again, every entry reads back as it was.
  ASSERT_EQ(work.Run(ImportARC, 2).error, "");
  forge::WriteFile(work.Arc("again"), work.Rebuilt());
  ASSERT_EQ(work.Run(ExportARC, 2, "again").error, "");
  expect_files(work.Folder("again"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArcLayoutCoding, ::testing::ValuesIn(LayoutRows()),
                         [](const auto& info) { return RowName(info.param); });

// An archive cut inside its table is a read error in every layout: never a question of keys.
class ArcLayoutCutTable : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(ArcLayoutCutTable, IsTheReadErrorOfACutArchive) {
  const LayoutRow& row = GetParam();
  const std::vector<EntryContent> contents = Contents(row);
  const ByteVector whole = forge::BuildArc(TableEntries(row, contents), row.layout);
  const std::int64_t header = forge::ArcHeaderSize(row.layout);
  for (const std::int64_t cut : {header + 1, header + row.layout.entry_size + 7}) {
    SCOPED_TRACE(cut);
    Workspace work;
    if (row.key == KeyOf::kEnvironment) work.key = kEnvironmentKey;
    forge::WriteFile(work.Arc(), ByteVector(whole.begin(), whole.begin() + cut));
    for (const std::string option : {"-e", "-i", "-u"}) {
      if (option != "-e") fs::create_directories(work.Folder());
      const std::vector<std::string> lines = work.RunProgram(option, 2);
      ASSERT_FALSE(lines.empty()) << option;
      EXPECT_EQ(lines.back(), "ERROR: Stream read error") << option;
      EXPECT_EQ(ErrorLines(lines), 1u) << option;
      EXPECT_TRUE(FilesUnder(work.Folder()).empty()) << option;
      EXPECT_FALSE(fs::exists(work.NewFile())) << option;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArcLayoutCutTable, ::testing::ValuesIn(LayoutRows()),
                         [](const auto& info) { return RowName(info.param); });

// ---------------------------------------------------------------------------------------
// Telling 80- from 144-byte entries

struct LongFirstName {
  std::string name;
  std::size_t length;
  KeyOf key;
};

void PrintTo(const LongFirstName& c, std::ostream* out) { *out << c.name; }

class ArcLayoutLongFirstName : public ::testing::TestWithParam<LongFirstName> {};

// The first name fills at least the 64 bytes an 80-byte entry has for it: a guess from the first
// entry alone goes wrong; the 144-byte reading is the one under which the data is there.
TEST_P(ArcLayoutLongFirstName, ReadsAs144ByteEntries) {
  const LongFirstName& c = GetParam();
  LayoutRow row = Row(c.name, 7, 144, "Layout: ARC version 7, 8-byte header, 144-byte entries");
  if (c.key != KeyOf::kNone) {
    row = Encrypted(row, c.key);
    row.layout_line =
        "Layout: ARCC version 7, 8-byte header, 144-byte entries, Blowfish with the Monster Hunter Stories 2 key";
  }
  const std::string first = "long\\" + std::string(c.length - 5, 'n');
  std::vector<EntryContent> contents = {
      {first, "long/" + std::string(c.length - 5, 'n') + ".tex", Texture(700, 3), 0x241F5DEB},
      {"b", "b.mod", forge::ToBytes("MODsecond entry"), 0x58A15856},
  };
  Workspace work;
  const ByteVector source = forge::BuildArc(TableEntries(row, contents), row.layout);
  forge::WriteFile(work.Arc(), source);

  const Outcome exported = work.Run(ExportARC, 1);
  ASSERT_EQ(exported.error, "");
  ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(exported.lines, row.layout_line, contents.size()));
  ASSERT_NO_FATAL_FAILURE(ExpectExportedFiles(work.Folder(), contents, FileBytes(contents, "")));
  ASSERT_EQ(work.Run(UpdateARC, 1).error, "");
  EXPECT_TRUE(work.Rebuilt() == source);
}

INSTANTIATE_TEST_SUITE_P(Names, ArcLayoutLongFirstName,
                         ::testing::Values(LongFirstName{"Name64", 64, KeyOf::kNone},
                                           LongFirstName{"Name100", 100, KeyOf::kNone},
                                           LongFirstName{"Name128", 128, KeyOf::kNone},
                                           LongFirstName{"ARCC_Name100", 100, KeyOf::kStories2}),
                         [](const auto& info) { return info.param.name; });

void PutLe32At(ByteVector& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.at(at + static_cast<std::size_t>(k)) = static_cast<std::uint8_t>(value >> (8 * k));
}

// Two 80-byte entries "a" and "b" with their data at 0x400. Read at 144 bytes the same table
// is whole as well: entry 0 is "a" with its fields at 136..151 (the unused end of b's name
// field), entry 1 begins at b's type hash ("dec") and has its fields at 280..295, in the gap
// before the data; both point to zlib streams placed in that gap. The 80-byte reading is the
// one every archive had: it wins.
TEST(ArcLayoutDetection, A144ByteReadingThatAlsoFitsDoesNotWin) {
  const LayoutRow row = Row("v7", 7, 80, "");
  const std::vector<EntryContent> contents = {
      {"a", "a.tex", Texture(500, 4), 0x241F5DEB},
      {"b", "b.mod", forge::ToBytes("MODthe second entry"), 0x00636564},  // "dec\0"
  };
  forge::ArcLayout layout = row.layout;
  layout.data_start = 0x400;
  ByteVector source = forge::BuildArc(TableEntries(row, contents), layout);

  const std::pair<std::size_t, std::size_t> decoys[] = {{136, 0x200}, {280, 0x300}};  // fields, data
  for (const auto& [fields, at] : decoys) {
    const ByteVector content = forge::ToBytes("EVLa decoy entry " + std::to_string(at));
    const ByteVector stream = forge::Deflate(content);
    std::copy(stream.begin(), stream.end(), source.begin() + static_cast<std::ptrdiff_t>(at));
    PutLe32At(source, fields, 0x11223344);
    PutLe32At(source, fields + 4, static_cast<std::uint32_t>(stream.size()));
    PutLe32At(source, fields + 8, 0x40000000u | static_cast<std::uint32_t>(content.size()));
    PutLe32At(source, fields + 12, static_cast<std::uint32_t>(at));
  }
  // What a 144-byte reading finds, checked by the tests' own reader.
  const OracleTable wide = ReadByLayout(source, Row("wide", 7, 144, ""));
  ASSERT_EQ(wide.entries.size(), 2u);
  EXPECT_EQ(wide.entries[0].name, "a");
  EXPECT_EQ(wide.entries[1].name, "dec");
  for (const OracleEntry& e : wide.entries) {
    EXPECT_GE(e.offset, wide.table_end);
    EXPECT_TRUE(Inflate(DataOf(source, e, row)).has_value()) << e.name;
  }

  Workspace work;
  forge::WriteFile(work.Arc(), source);
  const Outcome exported = work.Run(ExportARC, 1);
  ASSERT_EQ(exported.error, "");
  ASSERT_NO_FATAL_FAILURE(ExpectLayoutLine(exported.lines, "", contents.size()));
  ASSERT_NO_FATAL_FAILURE(ExpectExportedFiles(work.Folder(), contents, FileBytes(contents, "")));
  for (const Operation operation : {ImportARC, UpdateARC}) {
    ASSERT_EQ(work.Run(operation, 1).error, "");
    EXPECT_TRUE(work.Rebuilt() == source);
  }
}

// ---------------------------------------------------------------------------------------
// Archives refused by name

struct UnknownKeyCase {
  std::string name;
  std::int64_t entry_size;
  std::optional<std::string> environment;
  std::string error = "The archive is encrypted with a key this tool does not know; give its key in ZARC_ARC_KEY.";
};

void PrintTo(const UnknownKeyCase& c, std::ostream* out) { *out << c.name; }

class ArcLayoutUnknownKey : public ::testing::TestWithParam<UnknownKeyCase> {};

TEST_P(ArcLayoutUnknownKey, OneErrorLineAndNothingWritten) {
  const UnknownKeyCase& c = GetParam();
  Workspace work;
  LayoutRow row = Row(c.name, 7, c.entry_size, "");
  const std::vector<EntryContent> contents = Contents(row);
  {
    // A folder for import to find: the same entries from an archive it can read.
    forge::WriteFile(work.Arc(), forge::BuildArc(TableEntries(row, contents), row.layout));
    ASSERT_EQ(work.Run(ExportARC, 1).error, "");
  }
  row.layout.magic = forge::kArccMagic;
  row.layout.key = forge::ToBytes(kForeignKey);
  forge::WriteFile(work.Arc(), forge::BuildArc(TableEntries(row, contents), row.layout));
  const std::set<std::string> files_before = FilesUnder(work.Folder());

  work.key = c.environment;
  const std::string expected = "ERROR: " + c.error;
  for (const std::string option : {"-i", "-u", "-e"}) {
    if (option == "-e") fs::remove_all(work.Folder());
    const std::vector<std::string> lines = work.RunProgram(option, 2);
    std::vector<std::string> errors;
    for (const std::string& line : lines) {
      if (line.starts_with("ERROR: ")) errors.push_back(line);
    }
    EXPECT_EQ(errors, std::vector<std::string>({expected})) << option;
    EXPECT_FALSE(fs::exists(work.NewFile())) << option;
    EXPECT_EQ(FilesUnder(work.Folder()), option == "-e" ? std::set<std::string>() : files_before) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ArcLayoutUnknownKey,
                         ::testing::Values(UnknownKeyCase{"Entries80", 80, std::nullopt},
                                           UnknownKeyCase{"Entries144", 144, std::nullopt},
                                           UnknownKeyCase{"Entries80_WrongKeyInEnvironment", 80, kEnvironmentKey},
                                           UnknownKeyCase{"Entries144_WrongKeyInEnvironment", 144, kEnvironmentKey},
                                           // Blowfish takes 4 to 56 bytes: no other length is tried.
                                           UnknownKeyCase{"KeyTooShort", 80, "abc", "ZARC_ARC_KEY must hold 4 to 56 bytes."},
                                           UnknownKeyCase{"KeyTooLong", 80, std::string(57, 'k'),
                                                          "ZARC_ARC_KEY must hold 4 to 56 bytes."}),
                         [](const auto& info) { return info.param.name; });

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = {""};
  for (const std::string_view line : msg::kUsageLines) lines.emplace_back(line);
  lines.emplace_back("");
  return lines;
}

class ArcLayoutReferences : public ::testing::TestWithParam<std::uint16_t> {};

// "ARCS": an 8-byte header and count 64-bit resource ids, no table and no data.
TEST_P(ArcLayoutReferences, RefusedByNameWithoutUsage) {
  const std::uint16_t count = GetParam();
  ByteVector archive;
  forge::PutLe32(archive, forge::kArcsMagic);
  forge::PutLe16(archive, 7);
  forge::PutLe16(archive, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    forge::PutLe32(archive, 0x9E3779B9u * (i + 1u));
    forge::PutLe32(archive, 0x0C0FFEE0u + i);
  }
  Workspace work;
  forge::WriteFile(work.Arc(), archive);
  fs::create_directories(work.Folder());
  forge::WriteFile(work.Folder() + "/top.mod", forge::ToBytes("MODx"));
  for (const std::string option : {"-e", "-i", "-u"}) {
    const std::vector<std::string> lines = work.RunProgram(option, 1);
    ASSERT_FALSE(lines.empty()) << option;
    EXPECT_EQ(lines.back(), "ERROR: This archive holds only references to resources, no files.") << option;
    EXPECT_EQ(ErrorLines(lines), 1u) << option;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), msg::kUsageLines[0]), lines.end()) << option;
    EXPECT_EQ(FilesUnder(work.Folder()), std::set<std::string>({"top.mod"})) << option;
    EXPECT_FALSE(fs::exists(work.NewFile())) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ArcLayoutReferences, ::testing::Values(1, 3));

class ArcLayoutUnnamedVersion : public ::testing::TestWithParam<std::tuple<std::uint16_t, bool>> {};

// A version no layout names is not an archive, as before: whatever its table holds.
TEST_P(ArcLayoutUnnamedVersion, IsNotAValidArc) {
  const auto [version, big_endian] = GetParam();
  LayoutRow row = Row("unnamed", version, 80, "");
  row.layout.big_endian = big_endian;
  if (big_endian) row.flags = 0;
  Workspace work;
  forge::WriteFile(work.Arc(), forge::BuildArc(TableEntries(row, Contents(row)), row.layout));
  for (const std::string option : {"-e", "-i"}) {
    std::vector<std::string> lines = work.RunProgram(option, 1);
    ASSERT_GE(lines.size(), 2u);
    lines.erase(lines.begin(), lines.begin() + 2);  // the announcement and its empty line
    std::vector<std::string> expected = {"This is not a valid ARC file. Aborting..."};
    for (const std::string& line : UsageLines()) expected.push_back(line);
    EXPECT_EQ(lines, expected) << option;
    EXPECT_EQ(FilesUnder(work.Folder()), std::set<std::string>()) << option;
    EXPECT_FALSE(fs::exists(work.NewFile())) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ArcLayoutUnnamedVersion,
    ::testing::Values(std::tuple<std::uint16_t, bool>{5, false}, std::tuple<std::uint16_t, bool>{0x12, false},
                      std::tuple<std::uint16_t, bool>{6, false}, std::tuple<std::uint16_t, bool>{5, true}),
    [](const auto& info) {
      return "v" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_BigEndian" : "");
    });

}  // namespace
}  // namespace zarc
