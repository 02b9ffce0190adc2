// Fuzz target: a whole export of a fuzzed archive and an import of the exported folder, each
// on one thread and on two. Both runs must print the same lines and leave the same files and
// the same .NEW (or none), and nothing else may appear beside the archive. Every rebuilt
// archive must read back in the source's layout with the same entries, and where the export
// succeeded, export again to the same files.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "arc_table.h"
#include "error.h"
#include "operation.h"
#include "ordered_pipeline.h"
#include "fuzz_support.h"

using namespace zarc;
namespace fs = std::filesystem;

namespace {

using Operation = bool (*)(const std::string&, const std::string&, Console&, const RunOptions&);

struct Outcome {
  std::vector<std::string> lines;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome Run(Operation operation, const std::string& archive, const std::string& folder, const char* threads) {
  fuzz::SinkConsole console(true);
  Outcome outcome;
  try {
    operation(archive, folder, console, RunOptions{ThreadsFromSetting(threads), std::nullopt});
  } catch (const Error& error) {
    outcome.error = error.what();
  }
  outcome.lines = std::move(console.lines);
  return outcome;
}

// Every file and folder below root with the files' bytes; folders map to "/".
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      tree[relative] = "/";
    } else {
      const auto bytes = platform::ReadWholeFile(it->path().string());
      tree[relative] = std::string(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

// True when the rebuilt archive's table reads in the source's layout with the same names and
// each entry stored or deflated as in the source.
bool ReadsBackAsSource(const std::uint8_t* data, std::size_t size, const std::string& rebuilt) {
  const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(rebuilt);
  std::optional<ArcTable> source;
  std::optional<ArcTable> again;
  try {
    source = ReadArcTable(MemorySource({data, size}), std::nullopt);
    again = ReadArcTable(MemorySource(bytes), std::nullopt);
  } catch (const Error&) {
    return false;
  }
  if (!source || !again || source->layout.Describe() != again->layout.Describe() ||
      source->files.size() != again->files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < source->files.size(); ++i) {
    if (source->files[i].Name != again->files[i].Name || source->files[i].Stored != again->files[i].Stored) return false;
  }
  return true;
}

// A rebuilt archive, unedited, exports to the files its source exported to.
bool ExportsAgain(const std::string& rebuilt, const std::map<std::string, std::string>& tree) {
  const std::string folder = fuzz::ScratchPath("again");
  fuzz::ClearScratch(folder);
  const Outcome exported = Run(ExportARC, rebuilt, folder, "2");
  const bool same = exported.error.empty() && Snapshot(folder) == tree;
  fuzz::ClearScratch(folder);
  return same;
}

std::string ReadIfThere(const std::string& path) {
  if (!platform::FileExists(path)) return "(none)";
  const auto bytes = platform::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::InitializeProcess();
  // A message file may hold billions of empty lines; a small file size limit turns that into
  // a write error instead of gigabytes on disk.
  const rlimit limit{8u << 20, 8u << 20};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer puts its own SIGXFSZ handler in place after start-up, which would end the run
  // where the tool reports a write error; the tool's own choice is restored.
  [[maybe_unused]] static const bool file_size_signal_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  const std::string archive = fuzz::ScratchPath("in.arc");
  const std::string rebuilt = archive + ".NEW";
  const std::string folder = fuzz::ScratchPath("out");
  fuzz::WriteScratchFile(archive, data, size);

  fuzz::ClearScratch(folder);
  const Outcome export_one = Run(ExportARC, archive, folder, "1");
  const auto tree_one = Snapshot(folder);
  fuzz::ClearScratch(folder);
  const Outcome export_two = Run(ExportARC, archive, folder, "2");
  const auto tree_two = Snapshot(folder);
  if (!(export_one == export_two) || tree_one != tree_two) std::abort();
  // Nothing of an archive's makes export write over the archive it reads.
  if (ReadIfThere(archive) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

  fuzz::ClearScratch(rebuilt);
  const Outcome import_one = Run(ImportARC, archive, folder, "1");
  const std::string new_one = ReadIfThere(rebuilt);
  fuzz::ClearScratch(rebuilt);
  const Outcome import_two = Run(ImportARC, archive, folder, "2");
  const std::string new_two = ReadIfThere(rebuilt);
  if (!(import_one == import_two) || new_one != new_two) std::abort();
  // A failed import leaves no .NEW, and no run leaves a temporary file.
  if (!import_one.error.empty() && new_one != "(none)") std::abort();
  if (new_one != "(none)") {
    if (!ReadsBackAsSource(data, size, rebuilt)) std::abort();
    if (export_one.error.empty() && !ExportsAgain(rebuilt, tree_one)) std::abort();
  }

  // An update gives the same on any thread count, and where the import succeeds it prints
  // the same lines.
  fuzz::ClearScratch(rebuilt);
  const Outcome update_one = Run(UpdateARC, archive, folder, "1");
  const std::string updated_one = ReadIfThere(rebuilt);
  fuzz::ClearScratch(rebuilt);
  const Outcome update_two = Run(UpdateARC, archive, folder, "2");
  if (!(update_one == update_two) || updated_one != ReadIfThere(rebuilt)) std::abort();
  if (!(update_one == import_one) && import_one.error.empty()) std::abort();
  if (updated_one != "(none)") {
    if (!ReadsBackAsSource(data, size, rebuilt)) std::abort();
    if (export_one.error.empty() && !ExportsAgain(rebuilt, tree_one)) std::abort();
  }
  for (const auto& item : fs::directory_iterator(fuzz::ScratchFolder())) {
    const std::string name = item.path().filename().string();
    if (name != "in.arc" && name != "in.arc.NEW" && name != "out") std::abort();
  }
  fuzz::ClearScratch(rebuilt);
  return 0;
}
