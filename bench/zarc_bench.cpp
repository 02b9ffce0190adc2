// Export and import speed of the program on a generated archive, against plain zlib on the
// same archive in the same run: inflation of every entry (the least an export can do),
// deflation of every entry at level 6 (the least an import can do), and the floor of an
// import that checks every entry (inflate and deflate again each entry, on all hardware
// threads). Every round runs the baselines and then the program, exporting and importing with
// all threads and with one; the report gives the medians and the program's peak memory.
// POSIX only: it forks for the generator and the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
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
    throw std::runtime_error(std::string(what) + " wrote " + std::to_string(count.files) + " files (" +
                             std::to_string(count.texts) + " texts), expected " + std::to_string(shape.entries) +
                             " (" + std::to_string(shape.gmd_entries) + ")");
  }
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
  RunInChild([&] {
    const auto total_bytes = static_cast<std::size_t>(o.total_mib * kMiB);
    forge::WriteFile(archive, forge::BuildBenchArchive(o.entries, total_bytes, o.seed));
  });
  std::fprintf(stderr, "zarc_bench: generated %s in %.1f s\n", archive.c_str(), (NowMs() - gen_start) / 1000.0);

  // Baselines and the program take turns in every round, so that a machine whose speed drifts
  // (a shared one) weighs on both alike.
  const unsigned hardware_threads = std::max(1u, std::thread::hardware_concurrency());
  Measurements runs;
  BaselineResult shape;
  const std::string rebuilt = archive + ".NEW";
  for (int r = 0; r < o.repeat; ++r) {
    {
      ByteVector buffer;
      const double start = NowMs();
      shape = InflateAll(archive, buffer);
      runs.inflate_ms.push_back(NowMs() - start);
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
  }
  fs::remove(rebuilt);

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
