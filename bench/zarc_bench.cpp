// Export speed on a generated archive, against plain zlib inflation of the same archive in
// the same run. POSIX only: it forks for the generator and the real program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "archive_forge.h"
#include "error.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
namespace forge = zarc::forge;
using forge::ByteVector;

constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  int entries = 3000;
  double total_mib = 64;
  std::string workdir;
  bool keep = false;
  int repeat = 3;
  std::string tool;
  std::uint64_t seed = 20240607;
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: zarc_bench [--entries N] [--total-mib M] [--workdir DIR] [--keep]\n"
               "                  [--repeat K] [--tool PATH] [--seed S]\n"
               "  --entries N     entries in the archive, 1 to 32767 (default 3000)\n"
               "  --total-mib M   uncompressed size of all entries in MiB (default 64)\n"
               "  --workdir DIR   where the archive and the exported folder go (default: a new\n"
               "                  folder under $TMPDIR or /tmp)\n"
               "  --keep          leave the archive and the last exported folder in place\n"
               "  --repeat K      runs of each measurement; the median is reported (default 3)\n"
               "  --tool PATH     the program to time (required): PATH -e/-i <archive> <folder>\n"
               "  --seed S        seed of the generated content (default 20240607)\n");
}

[[noreturn]] void BadUsage(const std::string& why) {
  std::fprintf(stderr, "zarc_bench: %s\n", why.c_str());
  PrintUsage(stderr);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) BadUsage(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  auto number = [&](int& i) -> double {
    const std::string text = value(i);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') BadUsage("not a number: " + text);
    return v;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--entries") {
      const double v = number(i);
      if (v < 1 || v > 32767 || v != static_cast<int>(v)) BadUsage("--entries takes 1 to 32767");
      o.entries = static_cast<int>(v);
    } else if (arg == "--total-mib") {
      o.total_mib = number(i);
      // Entry offsets are signed 32-bit, and random runs keep the archive near this size.
      if (!(o.total_mib > 0 && o.total_mib <= 1500)) BadUsage("--total-mib takes more than 0 up to 1500");
    } else if (arg == "--workdir") {
      o.workdir = value(i);
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--repeat") {
      const double v = number(i);
      if (v < 1 || v > 1000 || v != static_cast<int>(v)) BadUsage("--repeat takes 1 to 1000");
      o.repeat = static_cast<int>(v);
    } else if (arg == "--tool") {
      o.tool = value(i);
    } else if (arg == "--seed") {
      const std::string text = value(i);
      char* end = nullptr;
      o.seed = std::strtoull(text.c_str(), &end, 0);
      if (text.empty() || *end != '\0') BadUsage("not a number: " + text);
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      std::exit(0);
    } else {
      BadUsage("unknown option " + std::string(arg));
    }
  }
  if (o.tool.empty()) BadUsage("--tool is required");
  return o;
}

// Content generation ---------------------------------------------------------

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

void PutLe32(ByteVector& out, std::uint32_t v) { forge::PutLe32(out, v); }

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
  forge::GmdSpec gmd;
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
  return forge::BuildGmd(gmd);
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

forge::ByteVector BuildBenchArchive(const Options& o) {
  Random rng(o.seed);
  const auto total = static_cast<std::size_t>(o.total_mib * kMiB);
  const std::vector<PlannedEntry> plan = PlanArchive(o.entries, total, rng);
  std::vector<forge::ArcEntrySpec> table;
  table.reserve(plan.size());
  for (const PlannedEntry& e : plan) {
    if (e.language) {
      const std::string base = e.name.substr(e.name.rfind('\\') + 1);
      table.push_back(forge::Entry(e.name, GmdContent(*e.language, base, e.size, rng), 0x242BB29A));
    } else {
      table.push_back(forge::Entry(e.name, BinaryContent(*e.kind, e.size, rng), e.kind->type_field));
    }
  }
  // Data at 0x8000 as in shipped archives; a longer table moves it to the next 32 KiB
  // boundary, since the forge cuts a table that reaches past data_start.
  forge::ArcLayout layout;
  const std::int64_t table_end = 8 + 80 * static_cast<std::int64_t>(plan.size());
  layout.data_start = std::max<std::int64_t>(0x8000, (table_end + 0x7FFF) / 0x8000 * 0x8000);
  return forge::BuildArc(table, layout);
}

// Measurements ---------------------------------------------------------------

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// Runs work in a child process, so that its memory stays out of this process's peak.
void RunInChild(const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    int rc = 0;
    try {
      work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "zarc_bench: %s\n", error.what());
      rc = 1;
    }
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("generator failed");
}

ByteVector LoadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  struct stat info{};
  if (fstat(fd, &info) != 0) {
    close(fd);
    Fail("cannot read " + path);
  }
  ByteVector bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got <= 0) {
      close(fd);
      Fail("cannot read " + path);
    }
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  return bytes;
}

std::uint32_t Le32(const ByteVector& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct BaselineResult {
  int entries = 0;
  int gmd_entries = 0;
  std::uint64_t inflated = 0;
  std::int64_t data_start = 0;
  std::size_t archive_size = 0;
};

// The least any exporter must do: read the file and inflate every entry once.
BaselineResult InflateAll(const std::string& archive_path, ByteVector& buffer) {
  const ByteVector archive = LoadWholeFile(archive_path);
  if (archive.size() < 8 || Le32(archive, 0) != 0x00435241) Fail("not an ARC file: " + archive_path);
  BaselineResult r;
  r.entries = static_cast<std::int16_t>(archive[6] | (archive[7] << 8));
  r.archive_size = archive.size();
  r.data_start = static_cast<std::int64_t>(archive.size());
  if (archive.size() < 8 + 80 * static_cast<std::size_t>(r.entries)) Fail("table cut short");

  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) Fail("inflateInit2 failed");
  for (int i = 0; i < r.entries; ++i) {
    const std::size_t at = 8 + 80 * static_cast<std::size_t>(i);
    const std::uint32_t zsize = Le32(archive, at + 68);
    const std::uint32_t offset = Le32(archive, at + 76);
    if (offset > archive.size() || zsize > archive.size() - offset) Fail("entry data outside the archive");
    r.data_start = std::min<std::int64_t>(r.data_start, offset);

    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(archive.data() + offset);
    z.avail_in = zsize;
    std::size_t produced = 0;
    for (;;) {
      if (produced == buffer.size()) buffer.resize(std::max<std::size_t>(buffer.size() * 2, 1 << 20));
      z.next_out = buffer.data() + produced;
      z.avail_out = static_cast<uInt>(buffer.size() - produced);
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced = buffer.size() - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0) {
        inflateEnd(&z);
        Fail("entry " + std::to_string(i) + " does not inflate");
      }
    }
    if (produced != (Le32(archive, at + 72) & 0x1FFFFFFF)) Fail("entry " + std::to_string(i) + " has the wrong size");
    if (produced >= 4 && std::memcmp(buffer.data(), "GMD\0", 4) == 0) ++r.gmd_entries;
    r.inflated += produced;
  }
  inflateEnd(&z);
  return r;
}

struct FileCount {
  int files = 0;
  int texts = 0;
};

FileCount CountFiles(const std::string& folder) {
  FileCount count;
  if (!fs::exists(folder)) return count;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    ++count.files;
    if (item.path().extension() == ".txt") ++count.texts;
  }
  return count;
}

void CheckExport(const std::string& folder, const BaselineResult& shape, const char* what) {
  const FileCount count = CountFiles(folder);
  if (count.files != shape.entries || count.texts != shape.gmd_entries) {
    Fail(std::string(what) + " wrote " + std::to_string(count.files) + " files (" + std::to_string(count.texts) +
         " texts), expected " + std::to_string(shape.entries) + " (" + std::to_string(shape.gmd_entries) + ")");
  }
}

struct ChildRun {
  double ms = 0;
  double peak_rss_mib = 0;
};

// Runs the program on the archive; threads 0 leaves the thread count to the program.
ChildRun RunTool(const std::string& tool, const char* option, const std::string& archive, const std::string& folder,
                  unsigned threads) {
  std::fflush(nullptr);
  const std::string rss_file = archive + ".rss";
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
    }
    if (threads > 0) {
      setenv("ZARC_THREADS", std::to_string(threads).c_str(), 1);
    } else {
      unsetenv("ZARC_THREADS");
    }
    // Through a fresh copy of this program: a child forked from here would count this
    // process's memory in its own peak.
    execl("/proc/self/exe", "zarc_bench", "--spawn", rss_file.c_str(), tool.c_str(), option, archive.c_str(),
          folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("waitpid failed");
  ChildRun run;
  run.ms = NowMs() - start;
  std::ifstream rss(rss_file);
  long kib = 0;
  if (!(rss >> kib)) Fail("no peak memory from the spawned run");
  run.peak_rss_mib = static_cast<double>(kib) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(tool + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return run;
}

// The least any importer must do: deflate every entry once at the default level.
double DeflateAllMs(const std::string& archive_path) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const int entries = static_cast<std::int16_t>(archive[6] | (archive[7] << 8));
  std::vector<ByteVector> contents;
  for (int i = 0; i < entries; ++i) {
    const std::size_t at = 8 + 80 * static_cast<std::size_t>(i);
    ByteVector content(Le32(archive, at + 72) & 0x1FFFFFFF);
    uLongf length = content.size();
    if (uncompress(content.data(), &length, archive.data() + Le32(archive, at + 76), Le32(archive, at + 68)) != Z_OK) {
      Fail("entry " + std::to_string(i) + " does not inflate");
    }
    contents.push_back(std::move(content));
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2 failed");
  ByteVector packed;
  const double start = NowMs();
  for (const ByteVector& content : contents) {
    deflateReset(&z);
    packed.resize(deflateBound(&z, content.size()));
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail("deflate failed");
  }
  const double ms = NowMs() - start;
  deflateEnd(&z);
  return ms;
}

// The least an importer that checks every stored entry can do with all hardware threads:
// inflate each entry and deflate its content again, entries shared out among the threads.
double InflateDeflateAllMs(const std::string& archive_path, unsigned threads) {
  const ByteVector archive = LoadWholeFile(archive_path);
  const int entries = static_cast<std::int16_t>(archive[6] | (archive[7] << 8));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    z_stream in{}, out{};
    if (inflateInit2(&in, 15) != Z_OK) return failed.store(true);
    if (deflateInit2(&out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      inflateEnd(&in);
      return failed.store(true);
    }
    ByteVector content, packed;
    for (int i; (i = next++) < entries;) {
      const std::size_t at = 8 + 80 * static_cast<std::size_t>(i);
      content.resize(Le32(archive, at + 72) & 0x1FFFFFFF);
      inflateReset(&in);
      in.next_in = const_cast<Bytef*>(archive.data() + Le32(archive, at + 76));
      in.avail_in = Le32(archive, at + 68);
      in.next_out = content.data();
      in.avail_out = static_cast<uInt>(content.size());
      if (inflate(&in, Z_FINISH) != Z_STREAM_END) failed = true;
      deflateReset(&out);
      packed.resize(deflateBound(&out, content.size()));
      out.next_in = content.data();
      out.avail_in = static_cast<uInt>(content.size());
      out.next_out = packed.data();
      out.avail_out = static_cast<uInt>(packed.size());
      if (deflate(&out, Z_FINISH) != Z_STREAM_END) failed = true;
    }
    inflateEnd(&in);
    deflateEnd(&out);
  };
  const double start = NowMs();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  const double ms = NowMs() - start;
  if (failed) Fail("an entry does not inflate or deflate");
  return ms;
}

void PrintRow(const char* label, const char* what, double ms, double mib, double baseline_ms) {
  std::printf("%-9s %-24s %10.1f ms %9.1f MiB/s", label, what, ms, mib / (ms / 1000.0));
  if (baseline_ms > 0) std::printf("   x%.2f", ms / baseline_ms);
  std::printf("\n");
}

std::string MakeWorkdir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarc_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a folder from " + pattern);
  return pattern;
}

// Removes what the run made, also when it fails.
struct Cleanup {
  bool keep;
  bool own_workdir;
  std::string workdir, archive, out;
  ~Cleanup() {
    if (keep) {
      std::fprintf(stderr, "zarc_bench: kept %s\n", workdir.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::remove(archive, ignored);
    if (own_workdir) fs::remove(workdir, ignored);
  }
};

int Run(const Options& o) {
  const bool own_workdir = o.workdir.empty();
  const std::string workdir = own_workdir ? MakeWorkdir() : o.workdir;
  fs::create_directories(workdir);
  const std::string archive = workdir + "/bench.arc";
  const std::string out = workdir + "/out";
  Cleanup cleanup{o.keep, own_workdir, workdir, archive, out};

  const double gen_start = NowMs();
  RunInChild([&] { forge::WriteFile(archive, BuildBenchArchive(o)); });
  std::fprintf(stderr, "zarc_bench: generated %s in %.1f s\n", archive.c_str(), (NowMs() - gen_start) / 1000.0);

  // Each run of the program: median time and the largest peak resident memory.
  struct Series {
    std::vector<double> ms;
    double rss = 0;
    void Add(const ChildRun& run) {
      ms.push_back(run.ms);
      rss = std::max(rss, run.peak_rss_mib);
    }
  };
  // Baselines and the program take turns in every round, so that a machine whose speed drifts
  // (a shared one) weighs on both alike.
  const unsigned hardware_threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> baseline_ms, deflate_ms, both_ms;
  Series export_all, export_one, import_all, import_one;
  BaselineResult shape;
  const std::string rebuilt = archive + ".NEW";
  for (int r = 0; r < o.repeat; ++r) {
    {
      ByteVector buffer;
      const double start = NowMs();
      shape = InflateAll(archive, buffer);
      baseline_ms.push_back(NowMs() - start);
    }
    deflate_ms.push_back(DeflateAllMs(archive));
    both_ms.push_back(InflateDeflateAllMs(archive, hardware_threads));
    for (unsigned threads : {0u, 1u}) {
      fs::remove_all(out);
      (threads == 0 ? export_all : export_one).Add(RunTool(o.tool, "-e", archive, out, threads));
      CheckExport(out, shape, "export");
      fs::remove(rebuilt);
      (threads == 0 ? import_all : import_one).Add(RunTool(o.tool, "-i", archive, out, threads));
      if (!fs::exists(rebuilt)) Fail("import wrote no .NEW file");
    }
  }
  fs::remove(rebuilt);

  const double mib = static_cast<double>(shape.inflated) / kMiB;
  const double inflate_base = Median(baseline_ms);
  const double deflate_base = Median(deflate_ms);
  std::printf("archive   %d entries (%d GMD), %.1f MiB uncompressed, %.1f MiB on disk, data at 0x%llX, seed %llu\n",
              shape.entries, shape.gmd_entries, mib, static_cast<double>(shape.archive_size) / kMiB,
              static_cast<unsigned long long>(shape.data_start), static_cast<unsigned long long>(o.seed));
  std::printf("runs      median wall time of %d, zlib %s, %u hardware threads\n", o.repeat, zlibVersion(),
              hardware_threads);
  PrintRow("baseline", "zlib inflate, 1 thread", inflate_base, mib, 0);
  PrintRow("baseline", "zlib deflate 6, 1 thread", deflate_base, mib, 0);
  const double both_base = Median(both_ms);
  PrintRow("floor", "inflate+deflate, all thr.", both_base, mib, deflate_base);
  auto row = [&](const char* label, const char* what, const Series& series, double base) {
    PrintRow(label, what, Median(series.ms), mib, base);
    std::printf("%-9s %-24s %10.1f MiB peak RSS\n", "", "", series.rss);
  };
  row("export", "all threads", export_all, inflate_base);
  row("export", "1 thread", export_one, inflate_base);
  row("import", "all threads", import_all, deflate_base);
  row("import", "1 thread", import_one, deflate_base);
  std::printf("ratios    export/inflate x%.2f (all threads), import/deflate x%.2f (all threads), "
              "import/floor x%.2f\n",
              Median(export_all.ms) / inflate_base, Median(import_all.ms) / deflate_base,
              Median(import_all.ms) / both_base);

  return 0;
}

}  // namespace

// zarc_bench --spawn RSSFILE PROGRAM ARGS...: runs the program and writes its peak resident
// memory in KiB to RSSFILE; the exit code is the program's.
int Spawn(int argc, char** argv) {
  if (argc < 4) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  std::ofstream(argv[2]) << usage.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--spawn") return Spawn(argc, argv);
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zarc_bench: %s\n", error.what());
    return 1;
  }
}
