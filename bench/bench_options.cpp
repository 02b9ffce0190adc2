// Parsing the benchmark's command line, and its usage text.
#include "bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zarc::bench {

namespace {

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

}  // namespace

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

}  // namespace zarc::bench
