// The benchmark's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_data.h"

namespace zarc::bench {

// Bytes in a MiB, the unit of --total-mib and of the report.
inline constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  int entries = 3000;
  double total_mib = 64;
  std::string workdir;
  bool keep = false;
  int repeat = 3;
  std::string tool;
  // Other builds of the program (earlier commits), timed in the same rounds (all threads only).
  std::vector<std::string> reference_tools;
  std::uint64_t seed = 20240607;
  // Above 0: the archive is one entry of this many MiB, holding content.
  int big_entry_mib = 0;
  forge::BigContent content = forge::BigContent::kRandom;
  // Also time -u after editing a few entry files.
  bool update = false;
};

// Exits with status 2 and the usage on stderr for a bad command line, and with 0 and the
// usage on stdout for --help.
Options ParseOptions(int argc, char** argv);

}  // namespace zarc::bench
