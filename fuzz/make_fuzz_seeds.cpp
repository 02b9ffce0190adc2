// Writes the seed inputs of the fuzz targets, built by the forge, into one folder per target.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "arc_cipher.h"
#include "archive_forge.h"
#include "sample_archive.h"

namespace {

using namespace zarc::forge;
using namespace std::literals;

ByteVector B(std::string_view text) { return ToBytes(text); }

ByteVector Gmd(std::vector<std::string> messages, std::int32_t records = 0, std::int32_t record_data = 0) {
  GmdSpec layout;
  layout.messages = std::move(messages);
  layout.record_count = records;
  layout.record_data_size = record_data;
  return BuildGmd(layout);
}

// Small archives of every kind of entry; the fuzzer grows the rest from them.
std::vector<ByteVector> Archives() {
  ArcLayout gap;
  gap.data_start = 8 + 80 * 2 + 16;
  ArcEntrySpec overlapping = Entry("b", B("TEX\0shared"sv));
  overlapping.offset = 8 + 80 * 2;
  return {
      BuildArc({}),
      BuildArc({Entry("ui\\menu", Gmd({"Start", "Two\r\nlines", "\xC3\xA9t\xC3\xA9", "</n>tag"}))}),
      BuildArc({Entry("tex\\logo", B("TEX\0pixels"sv)), Entry("sound", B("SRQRsamples"))}, gap),
      BuildArc({Entry("a", B("TEX\0shared"sv)), overlapping}),
      BuildArc({Entry("a/b\\c:d", Gmd({"x"}, 1, 4)), Entry("MoD", B("MoD\x01\x02"sv))}),
  };
}

// One archive of every ARC layout, each with a message file, a raw file and, where the
// layout allows, a name past 64 bytes; stored entries and the windows consoles use.
struct ArcRow {
  ArcLayout layout;
  std::uint32_t flags = 0x40000000;
  int window_bits = 15;
  unsigned stored = 0;  // bit i: entry i stored
};

ArcRow Row(std::uint16_t version, std::int64_t entry_size = 80) {
  ArcRow row;
  row.layout.version = version;
  row.layout.entry_size = entry_size;
  return row;
}

ArcRow BigEndian(ArcRow row, int window_bits) {
  row.layout.big_endian = true;
  row.flags = 5;
  row.window_bits = window_bits;
  return row;
}

ArcRow Encrypted(ArcRow row, ByteVector key) {
  row.layout.magic = kArccMagic;
  row.layout.key = std::move(key);
  return row;
}

// The games' keys in the tool's order: Dragon's Dogma Online, Monster Hunter Stories 2, Monster
// Hunter Explore, Dual Destinies (Android).
ByteVector KnownKey(std::size_t i) { return zarc::ArcKeysToTry(std::nullopt).at(i).key; }

std::vector<ArcEntrySpec> LayoutEntries(const ArcRow& row) {
  const std::string long_name = row.layout.entry_size == 144 ? "snd\\" + std::string(80, 'w') + "\\bgm" : "snd\\bgm";
  // Stored content a whole number of cipher blocks long, so that encrypted archives can keep it.
  const std::vector<std::pair<std::string, ByteVector>> contents = {
      {"ui\\talk", Gmd({"Start", "Two\r\nlines", "\xC3\xA9t\xC3\xA9"})},
      {"tex\\logo", B("TEX\0pixels pixels pixels pixels"sv)},
      {long_name, B("SRQRsamplesamplesample!!")},
  };
  std::vector<ArcEntrySpec> entries;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto& [name, content] = contents[i];
    entries.push_back((row.stored >> i) & 1 ? StoredEntryFor(row.layout, name, content, row.flags, 0x241F5DEB)
                                            : EntryFor(row.layout, name, content, row.flags, 0x242BB29A,
                                                       i == 0 ? row.window_bits : std::max(row.window_bits - 2, 9)));
  }
  if (row.layout.entry_size == 84) {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].extra_field = 0xC0DE0100 + static_cast<std::uint32_t>(i);
  }
  return entries;
}

std::vector<ArcRow> LayoutRows() {
  ArcRow v4 = Row(4);
  v4.flags = 0;  // the plain size
  ArcRow v10 = Row(0x10);
  v10.layout.header_word = 0x2A;
  ArcRow v13 = Row(0x13);
  v13.flags = 0x20000000;
  v13.layout.data_start = (12 + 3 * 80 + 15) / 16 * 16;
  ArcRow stored = Row(7);
  stored.stored = 0b110;
  ArcRow big_endian_stored = BigEndian(Row(8), 14);
  big_endian_stored.stored = 0b010;
  ArcRow encrypted_stored = Encrypted(Row(7, 144), KnownKey(1));
  encrypted_stored.stored = 0b100;
  std::vector<ArcRow> rows = {v4, Row(8), Row(9, 84), Row(9, 80), v10, Row(0x11), v13, Row(7, 144),
                              BigEndian(Row(8), 14), BigEndian(Row(7, 144), 15), stored, big_endian_stored,
                              encrypted_stored, Encrypted(Row(0x10), KnownKey(2))};
  for (std::size_t key = 0; key < 4; ++key) rows.push_back(Encrypted(Row(7, key == 1 ? 144 : 80), KnownKey(key)));
  return rows;
}

std::vector<ByteVector> LayoutArchives() {
  std::vector<ByteVector> out;
  for (const ArcRow& row : LayoutRows()) out.push_back(BuildArc(LayoutEntries(row), row.layout));
  return out;
}

// Archives whose layout is refused, or read only in part: references alone, a key the tool
// does not know, and damaged entries, which leave the reading that fits the most entries
// before them (under an unknown stride or key), or where none fits, the key under which the
// first name reads as a name.
std::vector<ByteVector> RefusedLayouts() {
  ArcLayout references;
  references.magic = kArcsMagic;
  references.file_count = 2;
  ByteVector ids = BuildArc({}, references);
  for (int i = 0; i < 16; ++i) ids.push_back(static_cast<std::uint8_t>(0xA0 + i));

  const ArcRow foreign = Encrypted(Row(7), B("a key no game uses"));
  std::vector<ByteVector> out = {ids, BuildArc(LayoutEntries(foreign), foreign.layout)};
  for (const ArcRow& row : {Encrypted(Row(7, 144), KnownKey(1)), Row(7, 144)}) {
    for (const std::size_t damaged : {0, 1}) {
      std::vector<ArcEntrySpec> entries = LayoutEntries(row);
      entries[damaged].stored[0] ^= 0xFF;
      out.push_back(BuildArc(entries, row.layout));
    }
  }
  return out;
}

// The same messages in every layout, byte order and key pair the forge writes.
std::vector<ByteVector> GmdLayouts(std::vector<std::string> messages) {
  std::vector<ByteVector> out;
  for (const GmdFormat format : {GmdFormat::k64Bit, GmdFormat::k32Bit, GmdFormat::kShortEntries, GmdFormat::kShortHeader,
                                 GmdFormat::kShortHeaderBare}) {
    for (const bool big_endian : {false, true}) {
      for (const int key_pair : {-1, 0, 1}) {
        GmdSpec layout;
        layout.messages = messages;
        layout.record_count = 2;
        layout.record_data_size = 8;
        layout.format = format;
        layout.big_endian = big_endian;
        layout.xor_key_pair = key_pair;
        out.push_back(BuildGmd(layout));
      }
    }
  }
  return out;
}

std::vector<ByteVector> GmdFiles() {
  GmdSpec short_count;
  short_count.messages = {"one", "two"};
  short_count.string_count = 5;
  std::vector<ByteVector> files = {
      Gmd({}),
      Gmd({"Start", "Line one\r\nLine two", "Top\nBottom", "lone\rCR", "</n>", "</N>"}),
      Gmd({"\xF0\x9F\x97\xBA map", ""}, 2, 8),
      BuildGmd(short_count),
  };
  for (ByteVector& gmd : GmdLayouts({"Go", "Two\r\nlines", "", "\xC3\xA9t\xC3\xA9"})) files.push_back(std::move(gmd));
  return files;
}

// ImportGMD inputs: a 16-bit length, the text file, then the stored GMD.
std::vector<ByteVector> TextAndGmd() {
  const std::vector<std::pair<ByteVector, ByteVector>> pairs = {
      {B("\xEF\xBB\xBFGo</n>now\r\n\r\n\xC3\xBC\r\n"), Gmd({"a", "b", "c"})},
      {B("\xFF\xFEG\0o\0\r\0\n\0"sv), Gmd({"a"}, 1, 2)},
      {B("\xFE\xFF\0G\0o\0\n"sv), Gmd({"a", "b"})},
      {B("caf\xE9\rsecond\nthird"), Gmd({"x", "y", "z"})},
      {B("only one line"), Gmd({"x", "y"})},
  };
  std::vector<std::pair<ByteVector, ByteVector>> every_layout = pairs;
  for (ByteVector& gmd : GmdLayouts({"a", "b", "c"})) {
    every_layout.emplace_back(B("\xEF\xBB\xBFGo</n>now\r\n\r\nlonger line"), std::move(gmd));
  }
  std::vector<ByteVector> out;
  for (const auto& [text, gmd] : every_layout) {
    ByteVector input;
    PutLe16(input, static_cast<std::uint16_t>(text.size()));
    input.insert(input.end(), text.begin(), text.end());
    input.insert(input.end(), gmd.begin(), gmd.end());
    out.push_back(std::move(input));
  }
  return out;
}

void WriteAll(const std::filesystem::path& folder, const std::vector<ByteVector>& inputs) {
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < inputs.size(); ++i) WriteFile((folder / ("seed-" + std::to_string(i))).string(), inputs[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    std::vector<ByteVector> tables = Archives();
    tables.push_back(BuildSampleArchive());
    for (auto* more : {LayoutArchives, RefusedLayouts}) {
      for (ByteVector& arc : more()) tables.push_back(std::move(arc));
    }
    WriteAll(root / "fuzz_arc_table", tables);
    std::vector<ByteVector> round_trips = Archives();
    for (ByteVector& arc : LayoutArchives()) round_trips.push_back(std::move(arc));
    WriteAll(root / "fuzz_arc_roundtrip", round_trips);
    WriteAll(root / "fuzz_gmd_export", GmdFiles());
    WriteAll(root / "fuzz_gmd_import", TextAndGmd());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
