// Writes the seed inputs of the fuzz targets, built by the forge, into one folder per target.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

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
    WriteAll(root / "fuzz_arc_table", tables);
    WriteAll(root / "fuzz_arc_roundtrip", Archives());
    WriteAll(root / "fuzz_gmd_export", GmdFiles());
    WriteAll(root / "fuzz_gmd_import", TextAndGmd());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
