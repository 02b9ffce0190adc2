// Export and import speed of the program on a generated archive, against plain zlib on the
// same archive in the same run: inflation of every entry (the least an export can do),
// deflation of every entry at level 6 (the least an import can do), and the floor of an
// import that checks every entry (inflate and deflate again each entry, on all hardware
// threads). Every round runs the baselines and then the program, exporting and importing with
// all threads and with one; the report gives the medians and the program's peak memory.
// With --update a round then edits three exported files and times -u; --big-entry-mib makes
// the archive a single large entry instead.
// POSIX only: it forks for the generator and the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "bench_data.h"
#include "bench_options.h"
#include "bench_report.h"
#include "child_process.h"
#include "zlib_baselines.h"

namespace zarc::bench {

namespace {

namespace fs = std::filesystem;

struct FileCount {
  int files = 0;
  int texts = 0;
  std::uintmax_t bytes = 0;
};

FileCount CountFiles(const std::string& folder) {
  FileCount count;
  if (!fs::exists(folder)) return count;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    ++count.files;
    count.bytes += item.file_size();
    if (item.path().extension() == ".txt") ++count.texts;
  }
  return count;
}

void CheckExport(const std::string& folder, const BaselineResult& shape, const char* what) {
  const FileCount count = CountFiles(folder);
  if (count.files != shape.entries || count.texts != shape.gmd_entries) {
    throw std::runtime_error(std::string(what) + " wrote " + std::to_string(count.files) + " files (" +
                             std::to_string(count.texts) + " texts), expected " + std::to_string(shape.entries) +
                             " (" + std::to_string(shape.gmd_entries) + ")");
  }
  // Without message files every file holds its entry's content as it is.
  if (shape.gmd_entries == 0 && count.bytes != shape.inflated) {
    throw std::runtime_error(std::string(what) + " wrote " + std::to_string(count.bytes) + " bytes, expected " +
                             std::to_string(shape.inflated));
  }
}

// The update row's archive, and the entries whose exported files a round edits.
struct UpdatePlan {
  std::string archive;
  std::size_t entries = 0;
  std::vector<std::size_t> edited;  // in table order
  std::vector<std::string> files;   // of the edited, in the exported folder
  std::vector<std::size_t> restored;
};

bool IsMessage(const StoredEntry& entry) { return entry.head == std::string_view("GMD\0", 4); }

// Where an export puts a binary entry: its name as a path, its first three bytes lowered as
// the extension.
std::string BinaryEntryFile(const std::string& folder, const StoredEntry& entry) {
  std::string path = folder + "/" + entry.name;
  std::replace(path.begin(), path.end(), '\\', '/');
  path += '.';
  for (char c : entry.head.substr(0, 3)) path += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return path;
}

// Three binary entries spread over the table to edit, and three others between them to store
// anew in the update row's copy of the archive.
UpdatePlan PlanUpdate(const std::string& archive, const std::string& copy, const std::string& folder) {
  const std::vector<StoredEntry> entries = ReadEntries(archive);
  std::vector<std::size_t> binary;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].head.size() == 4 && !IsMessage(entries[i])) binary.push_back(i);
  }
  if (binary.size() < 8) throw std::runtime_error("--update needs eight or more binary entries");
  UpdatePlan plan;
  plan.archive = copy;
  plan.entries = entries.size();
  const std::size_t n = binary.size();
  for (std::size_t eighth : {2, 4, 6}) {
    plan.edited.push_back(binary[eighth * n / 8]);
    plan.files.push_back(BinaryEntryFile(folder, entries[plan.edited.back()]));
  }
  for (std::size_t eighth : {1, 3, 5}) plan.restored.push_back(binary[eighth * n / 8]);
  WriteUpdateArchive(archive, copy, plan.restored);
  return plan;
}

// Real edits of three kinds: bytes changed in place, bytes added, bytes cut off.
void EditFiles(const UpdatePlan& plan) {
  for (std::size_t k = 0; k < plan.files.size(); ++k) {
    ByteVector bytes = forge::ReadFile(plan.files[k]);
    if (bytes.size() < 32) throw std::runtime_error("too short to edit: " + plan.files[k]);
    if (k == 0) {
      for (std::size_t j = bytes.size() / 2; j < bytes.size() / 2 + 16; ++j) bytes[j] ^= 0xA5;
    } else if (k == 1) {
      for (std::uint32_t j = 0; j < 4096; ++j) bytes.push_back(static_cast<std::uint8_t>(j * 31 + 7));
    } else {
      bytes.resize(bytes.size() * 3 / 4);
    }
    forge::WriteFile(plan.files[k], bytes);
  }
}

bool SameBytes(const std::string& a_path, const std::string& b_path) {
  std::ifstream a(a_path, std::ios::binary), b(b_path, std::ios::binary);
  if (!a || !b) throw std::runtime_error("cannot read " + (a ? b_path : a_path));
  std::vector<char> a_piece(1 << 20), b_piece(1 << 20);
  for (;;) {
    a.read(a_piece.data(), static_cast<std::streamsize>(a_piece.size()));
    b.read(b_piece.data(), static_cast<std::streamsize>(b_piece.size()));
    if (a.gcount() != b.gcount()) return false;
    if (!std::equal(a_piece.begin(), a_piece.begin() + a.gcount(), b_piece.begin())) return false;
    if (a.gcount() == 0) return true;
  }
}

// After -u of the edited folder: only the edited entries changed, each now holding its file.
void CheckUpdate(const UpdatePlan& plan, UpdateFacts& facts) {
  const std::string rebuilt = plan.archive + ".NEW";
  const std::vector<std::size_t> changed = ChangedEntries(plan.archive, rebuilt);
  if (changed != plan.edited) {
    throw std::runtime_error("update changed the stored bytes of " + std::to_string(changed.size()) +
                             " entries, expected the " + std::to_string(plan.edited.size()) + " edited");
  }
  const std::vector<ByteVector> contents = EntryContents(rebuilt, plan.edited);
  for (std::size_t k = 0; k < contents.size(); ++k) {
    if (contents[k] != forge::ReadFile(plan.files[k])) {
      throw std::runtime_error("update did not store the edited " + plan.files[k]);
    }
  }
  facts.entries = static_cast<int>(plan.entries);
  facts.edited = static_cast<int>(plan.edited.size());
  facts.kept = facts.entries - facts.edited;
  facts.restored = static_cast<int>(plan.restored.size());
}

std::string MakeWorkdir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarc_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder from " + pattern);
  return pattern;
}

// Removes what the run made, also when it fails.
struct Cleanup {
  bool keep;
  bool own_workdir;
  std::string workdir, out;
  std::vector<std::string> files;
  ~Cleanup() {
    if (keep) {
      std::fprintf(stderr, "zarc_bench: kept %s\n", workdir.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    for (const std::string& file : files) fs::remove(file, ignored);
    if (own_workdir) fs::remove(workdir, ignored);
  }
};

int Run(const Options& o) {
  const bool own_workdir = o.workdir.empty();
  const std::string workdir = own_workdir ? MakeWorkdir() : o.workdir;
  fs::create_directories(workdir);
  const std::string archive = workdir + "/bench.arc";
  const std::string out = workdir + "/out";
  const std::string rebuilt = archive + ".NEW";
  const std::string update_archive = workdir + "/update.arc";
  const std::string update_rebuilt = update_archive + ".NEW";
  // RunTool leaves the peak memory next to the archive.
  Cleanup cleanup{o.keep, own_workdir, workdir, out,
                  {archive, rebuilt, archive + ".rss", update_archive, update_rebuilt, update_archive + ".rss"}};

  const double gen_start = NowMs();
  RunInChild([&] {
    if (o.big_entry_mib > 0) {
      forge::WriteBigEntryArchive(archive, static_cast<std::uint64_t>(o.big_entry_mib) << 20, o.content, o.seed);
    } else {
      const auto total_bytes = static_cast<std::size_t>(o.total_mib * kMiB);
      forge::WriteFile(archive, forge::BuildBenchArchive(o.entries, total_bytes, o.seed));
    }
  });
  std::fprintf(stderr, "zarc_bench: generated %s in %.1f s\n", archive.c_str(), (NowMs() - gen_start) / 1000.0);

  ByteVector buffer;
  BaselineResult shape = InflateAll(archive, buffer);
  ByteVector().swap(buffer);
  std::optional<UpdatePlan> update;
  if (o.update) update = PlanUpdate(archive, update_archive, out);

  // Baselines and the program take turns in every round, so that a machine whose speed drifts
  // (a shared one) weighs on both alike.
  const unsigned hardware_threads = std::max(1u, std::thread::hardware_concurrency());
  Measurements runs;
  runs.references.resize(o.reference_tools.size());
  for (int r = 0; r < o.repeat; ++r) {
    {
      // Sized and touched before the clock starts, and let go before the program runs: a fork
      // copies the page tables of all this process holds, a gigabyte's in a tenth of a second.
      buffer.resize(shape.largest + 1);
      const double start = NowMs();
      shape = InflateAll(archive, buffer);
      runs.inflate_ms.push_back(NowMs() - start);
      ByteVector().swap(buffer);
    }
    runs.deflate_ms.push_back(DeflateAllMs(archive));
    runs.floor_ms.push_back(InflateDeflateAllMs(archive, hardware_threads));
    for (unsigned threads : {0u, 1u}) {
      fs::remove_all(out);
      (threads == 0 ? runs.export_all : runs.export_one).Add(RunTool(o.tool, "-e", archive, out, threads));
      CheckExport(out, shape, "export");
      fs::remove(rebuilt);
      (threads == 0 ? runs.import_all : runs.import_one).Add(RunTool(o.tool, "-i", archive, out, threads));
      if (!fs::exists(rebuilt)) throw std::runtime_error("import wrote no .NEW file");
    }
    for (std::size_t k = 0; k < o.reference_tools.size(); ++k) {
      fs::remove_all(out);
      runs.references[k].export_all.Add(RunTool(o.reference_tools[k], "-e", archive, out, 0));
      CheckExport(out, shape, "the reference's export");
      fs::remove(rebuilt);
      runs.references[k].import_all.Add(RunTool(o.reference_tools[k], "-i", archive, out, 0));
      if (!fs::exists(rebuilt)) throw std::runtime_error("the reference's import wrote no .NEW file");
    }
    if (update) {
      if (r == 0) {
        fs::remove(update_rebuilt);
        RunTool(o.tool, "-u", update->archive, out, 0);
        if (!SameBytes(update->archive, update_rebuilt)) {
          throw std::runtime_error("update of the unedited folder did not give back its archive");
        }
      }
      EditFiles(*update);
      for (unsigned threads : {0u, 1u}) {
        fs::remove(update_rebuilt);
        (threads == 0 ? runs.update_all : runs.update_one).Add(RunTool(o.tool, "-u", update->archive, out, threads));
        CheckUpdate(*update, runs.update);
      }
      for (std::size_t k = 0; k < o.reference_tools.size(); ++k) {
        fs::remove(update_rebuilt);
        runs.references[k].update_all.Add(RunTool(o.reference_tools[k], "-u", update->archive, out, 0));
        UpdateFacts ignored;
        CheckUpdate(*update, ignored);
      }
    }
  }
  fs::remove(rebuilt);
  fs::remove(update_rebuilt);

  PrintReport(o, shape, runs, hardware_threads);
  return 0;
}

}  // namespace

}  // namespace zarc::bench

int main(int argc, char** argv) {
  namespace bench = zarc::bench;
  if (argc > 1 && std::string_view(argv[1]) == bench::kSpawnOption) return bench::Spawn(argc, argv);
  try {
    return bench::Run(bench::ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zarc_bench: %s\n", error.what());
    return 1;
  }
}
