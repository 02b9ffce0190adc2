// The benchmark's printed report.
#pragma once

#include <vector>

#include "bench_options.h"
#include "child_process.h"
#include "zlib_baselines.h"

namespace zarc::bench {

// Runs of the program in one setting: their times and the largest peak resident memory.
struct Series {
  std::vector<double> ms;
  double peak_rss_mib = 0;
  void Add(const ChildRun& run);
};

// What the checks of the update row found in its last run.
struct UpdateFacts {
  int entries = 0;
  int kept = 0;      // entries whose stored bytes the update gave back unchanged
  int edited = 0;    // entries whose files were edited, each rebuilt from its file
  int restored = 0;  // kept entries stored at zlib's fastest level, which no import writes
};

// The times of every round, one entry per round in each.
struct Measurements {
  std::vector<double> inflate_ms, deflate_ms, floor_ms;
  Series export_all, export_one, import_all, import_one;
  Series update_all, update_one;  // with --update only
  // One per --reference-tool, in its order.
  struct Reference {
    Series export_all, import_all, update_all;
  };
  std::vector<Reference> references;
  UpdateFacts update;
};

// The archive's shape, then for each measurement its median time, throughput over the
// uncompressed size and ratio to its baseline, then the ratios that matter most, and the
// targets of a big entry's or an update's run.
void PrintReport(const Options& options, const BaselineResult& shape, const Measurements& runs,
                 unsigned hardware_threads);

}  // namespace zarc::bench
