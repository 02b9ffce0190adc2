// Seeded, game-like archives for the benchmark: the same seed always gives the same bytes.
#include "bench_data.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "arc_table.h"

namespace zarc::forge {

namespace {

// SplitMix64 and integer arithmetic only, so every compiler and library builds the same bytes.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool Percent(std::uint32_t p) { return Below(100) < p; }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

template <typename T, std::size_t N>
const T& Pick(Random& rng, const T (&items)[N]) {
  return items[rng.Below(N)];
}

// A size spread over octaves, so most entries are small and a few are large.
double SpreadWeight(Random& rng) {
  const std::uint32_t octave = rng.Below(8);
  return static_cast<double>(1u << octave) * (1.0 + rng.Unit());
}

void AppendRandom(ByteVector& out, std::size_t n, Random& rng) {
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    const std::uint64_t v = rng.Next();
    for (int k = 0; k < 8 && out.size() < end; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
}

// Vertex or key-frame columns: smooth ramps, with low-order noise in half of the tables.
void AppendFloatTable(ByteVector& out, std::size_t n, Random& rng) {
  const std::uint32_t columns = 2 + rng.Below(4);
  float base[5];
  float step[5];
  for (std::uint32_t c = 0; c < columns; ++c) {
    base[c] = static_cast<float>(static_cast<int>(rng.Below(2001)) - 1000) / 16.0f;
    step[c] = static_cast<float>(static_cast<int>(rng.Below(65)) - 32) / 256.0f;
  }
  const bool noisy = rng.Percent(50);
  const std::size_t end = out.size() + n;
  for (std::uint32_t row = 0; out.size() < end; ++row) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      float v = base[c] + static_cast<float>(row) * step[c];
      if (noisy) v += static_cast<float>(static_cast<int>(rng.Below(1024)) - 512) / 65536.0f;
      PutLe32(out, std::bit_cast<std::uint32_t>(v));
    }
  }
}

// Arrays of records: one template with an index and an occasional changed field.
void AppendStructs(ByteVector& out, std::size_t n, Random& rng) {
  const std::uint32_t fields = 4 + rng.Below(13);
  std::vector<std::uint32_t> record(fields);
  for (std::uint32_t& f : record) f = rng.Percent(25) ? static_cast<std::uint32_t>(rng.Next()) : rng.Below(16);
  const std::size_t end = out.size() + n;
  for (std::uint32_t i = 0; out.size() < end; ++i) {
    record[0] = i;
    if (rng.Percent(12)) {
      const std::uint32_t field = 1 + rng.Below(fields - 1);
      record[field] = rng.Below(65536);
    }
    for (std::uint32_t f : record) PutLe32(out, f);
  }
}

struct Kind {
  const char* magic;  // three capitals; the tool names the file after them
  const char* folder;
  std::uint32_t type_field;
  std::uint32_t share;  // percent of the binary entries
  std::uint32_t random, floats, structs;  // percent of each kind of segment; zeros fill the rest
};

// The type field of message files.
constexpr std::uint32_t kGmdTypeField = 0x242BB29A;

constexpr Kind kKinds[] = {
    {"TEX", "tex", 0x241F5DEB, 30, 70, 0, 20},
    {"MOD", "model", 0x58A15856, 15, 15, 50, 35},
    {"LMT", "motion", 0x76820D81, 12, 10, 70, 20},
    {"SRQ", "sound", 0x02358E1A, 10, 85, 0, 10},
    {"EFL", "effect", 0x294488A8, 13, 10, 20, 70},
    {"COL", "collision", 0x4EF19843, 8, 5, 45, 50},
    {"MRL", "material", 0x2749C8A8, 12, 5, 15, 80},
};

const Kind& PickKind(Random& rng) {
  std::uint32_t roll = rng.Below(100);
  for (const Kind& kind : kKinds) {
    if (roll < kind.share) return kind;
    roll -= kind.share;
  }
  return kKinds[0];
}

ByteVector BinaryContent(const Kind& kind, std::size_t size, Random& rng) {
  ByteVector out(kind.magic, kind.magic + 3);
  out.push_back(0);
  PutLe32(out, 0x00000099);  // version
  PutLe32(out, static_cast<std::uint32_t>(size));
  PutLe32(out, 0);
  while (out.size() < size) {
    const std::size_t n = std::min<std::size_t>(size - out.size(), 256 + rng.Below(16 * 1024));
    const std::uint32_t roll = rng.Below(100);
    if (roll < kind.random) {
      AppendRandom(out, n, rng);
    } else if (roll < kind.random + kind.floats) {
      AppendFloatTable(out, n, rng);
    } else if (roll < kind.random + kind.floats + kind.structs) {
      AppendStructs(out, n, rng);
    } else {
      out.resize(out.size() + n, 0);
    }
  }
  out.resize(size);
  return out;
}

struct Language {
  const char* code;
  const char* separator;
  const char* ending;
  std::vector<std::string_view> words;
};

const std::vector<Language>& Languages() {
  static const std::vector<Language> languages = {
      {"eng", " ", ".", {"the", "hunter", "village", "quest", "reward", "sword", "shield", "armor", "return",
                         "to", "camp", "gather", "herbs", "defeat", "monster", "forest", "desert", "great",
                         "small", "item", "box", "Elder", "gate", "north", "river", "bring", "three", "zenny",
                         "materials", "new", "weapon", "forge", "upgrade", "you", "have", "not", "enough",
                         "time", "is", "a", "of", "and", "for", "with"}},
      {"ger", " ", ".", {"der", "die", "das", "Jäger", "Dorf", "Auftrag", "Belohnung", "Schwert", "Schild",
                         "Rüstung", "zurück", "zum", "Lager", "Kräuter", "sammeln", "besiegen", "Wald", "Wüste",
                         "große", "kleine", "Größe", "für", "über", "Übung", "schön", "Straße", "Tür", "öffnen",
                         "weiß", "und", "mit"}},
      {"fre", " ", ".", {"le", "la", "les", "chasseur", "village", "quête", "récompense", "épée", "bouclier",
                         "armure", "retour", "au", "camp", "récolter", "herbes", "vaincre", "forêt", "désert",
                         "grand", "petit", "être", "à", "où", "déjà", "château", "élément", "très", "et"}},
      {"jpn", "", "。", {"ハンター", "村", "クエスト", "報酬", "大剣", "盾", "防具", "キャンプ", "に", "を", "が",
                         "は", "戻る", "採取", "薬草", "討伐", "モンスター", "森", "砂漠", "大きな", "小さな",
                         "アイテム", "ボックス", "村長", "門", "北", "南", "川", "素材", "新しい", "武器", "工房",
                         "強化", "時間", "足りません", "です", "ました", "、"}},
  };
  return languages;
}

std::string MessageLine(const Language& lang, Random& rng) {
  std::string line;
  const std::uint32_t words = 1 + rng.Below(9);
  for (std::uint32_t w = 0; w < words; ++w) {
    if (w > 0) line += lang.separator;
    const std::string_view word = lang.words[rng.Below(static_cast<std::uint32_t>(lang.words.size()))];
    if (rng.Percent(4)) {
      line += "<COL RED>";
      line += word;
      line += "</COL>";
    } else {
      line += word;
    }
  }
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  if (rng.Percent(5)) line += " {0}";
  line += rng.Percent(15) ? "!" : lang.ending;
  return line;
}

// Short messages, a fifth of them over two or three lines (mostly CR LF, some bare LF).
std::string Message(const Language& lang, Random& rng) {
  if (rng.Percent(2)) return {};
  std::string message = MessageLine(lang, rng);
  if (rng.Percent(20)) {
    const char* line_end = rng.Percent(80) ? "\r\n" : "\n";
    const std::uint32_t more = 1 + rng.Below(2);
    for (std::uint32_t k = 0; k < more; ++k) message += line_end + MessageLine(lang, rng);
  }
  return message;
}

ByteVector GmdContent(const Language& lang, const std::string& name, std::size_t size, Random& rng) {
  GmdSpec gmd;
  gmd.name = name;
  std::size_t used = 40 + name.size() + 1;
  // Larger files carry the label records that shipped message files have.
  const bool records = size >= 8 * 1024 && rng.Percent(50);
  while (used < size) {
    gmd.messages.push_back(Message(lang, rng));
    used += gmd.messages.back().size() + 1;
    if (records) used += 32 + 16;
  }
  if (records) {
    gmd.record_count = static_cast<std::int32_t>(gmd.messages.size());
    gmd.record_data_size = 16 * gmd.record_count;
  }
  return BuildGmd(gmd);
}

struct PlannedEntry {
  std::string name;
  const Language* language = nullptr;  // set for message files
  const Kind* kind = nullptr;          // set for binary files
  double weight = 0;
  std::size_t size = 0;
};

// n in decimal, zero-padded to width digits.
std::string Digits(std::uint32_t n, std::size_t width) {
  std::string text = std::to_string(n);
  return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

constexpr const char* kAreas[] = {"st", "pl", "em", "npc", "wp", "ui"};

// Names, kinds and sizes: about a tenth message files, sizes spread over octaves and scaled
// so that all entries together hold total bytes.
std::vector<PlannedEntry> PlanArchive(int entries, std::size_t total, Random& rng) {
  std::vector<PlannedEntry> plan(static_cast<std::size_t>(entries));
  // About sixteen entries per folder: folder creation should not dominate the shape.
  const auto groups = static_cast<std::uint32_t>(std::max(1, entries / (6 * 7 * 16)));
  double weights = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    PlannedEntry& e = plan[i];
    // One draw per statement: C++ leaves the order of operands open.
    const std::string area = Pick(rng, kAreas);
    const std::string group = area + Digits(rng.Below(groups), 4);
    const std::string index = Digits(static_cast<std::uint32_t>(i), 5);
    if (rng.Percent(10)) {
      e.language = &Languages()[rng.Below(static_cast<std::uint32_t>(Languages().size()))];
      e.name = std::string("message\\") + e.language->code + "\\" + area + "\\msg_" + group + "_" + index;
    } else {
      e.kind = &PickKind(rng);
      e.name = group + "\\" + e.kind->folder + "\\" + group + "_" + index;
    }
    e.weight = SpreadWeight(rng);
    weights += e.weight;
  }
  std::size_t gmd_total = 0;
  double binary_weights = 0;
  for (PlannedEntry& e : plan) {
    if (e.language) {
      // Message files stay small, whatever the shape.
      e.size = std::clamp<std::size_t>(static_cast<std::size_t>(e.weight * static_cast<double>(total) / weights),
                                       256, 32 * 1024);
      gmd_total += e.size;
    } else {
      binary_weights += e.weight;
    }
  }
  const double binary_total = std::max(0.0, static_cast<double>(total) - static_cast<double>(gmd_total));
  for (PlannedEntry& e : plan) {
    if (!e.language) {
      const double share = binary_weights > 0 ? e.weight / binary_weights : 0;
      e.size = std::max<std::size_t>(64, static_cast<std::size_t>(share * binary_total));
    }
  }
  return plan;
}

// Lines of a dialogue dump: a running number, the speaker, the language and a message, which
// may run over several lines as messages do.
class DialogueText {
 public:
  explicit DialogueText(Random& rng) : rng_(rng), line_("LOG dialogue of all quests\r\n") {}

  // Appends the next n bytes of the text.
  void Append(ByteVector& out, std::size_t n) {
    while (n > 0) {
      if (taken_ == line_.size()) NextLine();
      const std::size_t take = std::min(n, line_.size() - taken_);
      out.insert(out.end(), line_.begin() + static_cast<std::ptrdiff_t>(taken_),
                 line_.begin() + static_cast<std::ptrdiff_t>(taken_ + take));
      taken_ += take;
      n -= take;
    }
  }

 private:
  void NextLine() {
    const Language& lang = Languages()[rng_.Below(static_cast<std::uint32_t>(Languages().size()))];
    line_ = Digits(++number_, 8) + "\t";
    line_ += Pick(rng_, kAreas);
    line_ += Digits(rng_.Below(400), 4) + "\t" + lang.code + "\t";
    line_ += Message(lang, rng_);
    line_ += "\r\n";
    taken_ = 0;
  }

  Random& rng_;
  std::string line_;
  std::size_t taken_ = 0;
  std::uint32_t number_ = 0;
};

// Ends deflation however the writing ends.
struct Deflater {
  z_stream z{};
  Deflater() {
    // The tool's own settings: zlib's default level, a 32 KiB window.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&z); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

}  // namespace

ByteVector BuildBenchArchive(int entries, std::size_t total_bytes, std::uint64_t seed) {
  Random rng(seed);
  const std::vector<PlannedEntry> plan = PlanArchive(entries, total_bytes, rng);
  std::vector<ArcEntrySpec> table;
  table.reserve(plan.size());
  for (const PlannedEntry& e : plan) {
    if (e.language) {
      const std::string base = e.name.substr(e.name.rfind('\\') + 1);
      table.push_back(Entry(e.name, GmdContent(*e.language, base, e.size, rng), kGmdTypeField));
    } else {
      table.push_back(Entry(e.name, BinaryContent(*e.kind, e.size, rng), e.kind->type_field));
    }
  }
  // Data at 0x8000 as in shipped archives; a longer table moves it to the next 32 KiB
  // boundary, since the forge refuses data that starts inside the table.
  ArcLayout layout;
  const std::int64_t table_end = kArcHeaderSize + kArcEntrySize * static_cast<std::int64_t>(plan.size());
  layout.data_start = std::max<std::int64_t>(0x8000, (table_end + 0x7FFF) / 0x8000 * 0x8000);
  return BuildArc(table, layout);
}

void WriteBigEntryArchive(const std::string& path, std::uint64_t content_bytes, BigContent content,
                          std::uint64_t seed) {
  ArcLayout layout;
  layout.data_start = 0x8000;
  const ByteVector head = BuildArc(
      {{.name = content == BigContent::kRandom ? "stream\\sound\\bgm_field_random" : "stream\\script\\dialogue_text",
        .stored = {},
        .zsize = 0,  // known once the stream is written
        .offset = {},
        .type_field = content == BigContent::kRandom ? 0x02358E1Au : 0u,
        // Shipped archives keep only the low 29 bits of a length.
        .size_field = 0x40000000u | static_cast<std::uint32_t>(content_bytes & kSizeFieldLengthBits)}},
      layout);

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  auto write = [&](const std::uint8_t* bytes, std::size_t n) {
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    if (!file) throw std::runtime_error("cannot write " + path);
  };
  write(head.data(), head.size());

  constexpr std::size_t kPiece = 256 * 1024;
  Random rng(seed);
  DialogueText text(rng);
  Deflater deflater;
  z_stream& z = deflater.z;
  ByteVector piece, packed(kPiece);
  piece.reserve(kPiece);
  std::uint64_t left = content_bytes;
  std::uint64_t zsize = 0;
  for (bool finished = false; !finished;) {
    piece.clear();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    if (content == BigContent::kText) {
      text.Append(piece, n);
    } else {
      // A magic of its own, so that no byte of chance makes the entry a message file.
      if (left == content_bytes) piece.insert(piece.end(), {'B', 'I', 'N', 0});
      AppendRandom(piece, n - std::min(piece.size(), n), rng);
      piece.resize(n);
    }
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = piece.data();
    z.avail_in = static_cast<uInt>(piece.size());
    int rc = Z_OK;
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      const std::size_t made = packed.size() - z.avail_out;
      write(packed.data(), made);
      zsize += made;
    } while (z.avail_out == 0);
    finished = rc == Z_STREAM_END;
  }
  if (zsize > static_cast<std::uint64_t>(INT32_MAX - layout.data_start)) {
    throw std::runtime_error("the entry's stream is too long for an archive");
  }
  ByteVector field;
  PutLe32(field, static_cast<std::uint32_t>(zsize));
  file.seekp(kArcHeaderSize + kEntryZSizeField);
  write(field.data(), field.size());
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace zarc::forge
