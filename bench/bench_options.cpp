// Parsing the benchmark's command line, and its usage text.
#include "bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zarc::bench {

namespace {

// Writes to stdout when asked for with --help and to stderr after a bad command line, so only a
// real error puts the usage on the error stream.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: zarc_bench [--entries N] [--total-mib M] [--update] [--workdir DIR] [--keep]\n"
               "                  [--repeat K] [--tool PATH] [--reference-tool PATH] [--seed S]\n"
               "       zarc_bench --big-entry-mib N [--content random|text] [--workdir DIR] [--keep]\n"
               "                  [--repeat K] [--tool PATH] [--reference-tool PATH] [--seed S]\n"
               "  --entries N     entries in the archive, 1 to 32767 (default 3000)\n"
               "  --total-mib M   uncompressed size of all entries in MiB (default 64)\n"
               "  --update        also time -u after editing three exported files (needs eight\n"
               "                  or more binary entries)\n"
               "  --big-entry-mib N  instead an archive of one entry of N MiB, 1 to 2000\n"
               "  --content C     what the one entry holds: random (bytes zlib cannot shrink,\n"
               "                  the default) or text (dialogue lines, about a third deflated)\n"
               "  --workdir DIR   where the archive and the exported folder go (default: a new\n"
               "                  folder under $TMPDIR or /tmp)\n"
               "  --keep          leave the archive and the last exported folder in place\n"
               "  --repeat K      runs of each measurement; the median is reported (default 3)\n"
               "  --tool PATH     the program to time (required): PATH -e/-i <archive> <folder>\n"
               "  --reference-tool PATH  another build of the program (an earlier commit), timed\n"
               "                  in the same rounds on the same archive, all threads; may be\n"
               "                  given more than once\n"
               "  --seed S        seed of the generated content (default 20240607)\n");
}

// Never returns: it exits with status 2 after the reason and the usage, which is why the lambdas
// below can call it and fall through without returning a value.
[[noreturn]] void BadUsage(const std::string& why) {
  std::fprintf(stderr, "zarc_bench: %s\n", why.c_str());
  PrintUsage(stderr);
  std::exit(2);
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Moves i onto the value, so the loop's own ++i then lands on the next option; an option given
  // last with nothing after it fails here, e.g. argv of four with "--repeat" at index 3 gives 3 +
  // 1 >= 4.
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) BadUsage(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  // strtod also takes decimals and exponents, so "1e3" reads as 1000; callers that need a whole
  // number reject "2.5" themselves. The empty check is needed because strtod leaves end at the
  // start of an empty string, where *end is already '\0'.
  auto number = [&](int& i) -> double {
    const std::string text = value(i);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') BadUsage("not a number: " + text);
    return v;
  };
  bool shape_given = false, content_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Recorded before the branches so that giving either option, even at its default value, still
    // conflicts with --big-entry-mib after the loop.
    if (arg == "--entries" || arg == "--total-mib") shape_given = true;
    if (arg == "--entries") {
      const double v = number(i);
      // The range tests come first and short-circuit, so the cast to int only ever sees a value
      // between 1 and 32767; the last test then rejects fractions such as 12.5.
      if (v < 1 || v > 32767 || v != static_cast<int>(v)) BadUsage("--entries takes 1 to 32767");
      o.entries = static_cast<int>(v);
    } else if (arg == "--total-mib") {
      // Unlike the counts, this may be fractional: 0.5 asks for half a MiB in all.
      o.total_mib = number(i);
      // Entry offsets are signed 32-bit, and random runs keep the archive near this size.
      if (!(o.total_mib > 0 && o.total_mib <= 1500)) BadUsage("--total-mib takes more than 0 up to 1500");
    } else if (arg == "--update") {
      o.update = true;
    } else if (arg == "--big-entry-mib") {
      // Checked like --entries: range first, then a whole number.
      const double v = number(i);
      // Random content deflates a little larger than itself; the table's offsets are signed 32-bit.
      if (v < 1 || v > 2000 || v != static_cast<int>(v)) BadUsage("--big-entry-mib takes 1 to 2000");
      o.big_entry_mib = static_cast<int>(v);
    } else if (arg == "--content") {
      const std::string text = value(i);
      if (text == "random") {
        o.content = forge::BigContent::kRandom;
      } else if (text == "text") {
        o.content = forge::BigContent::kText;
      } else {
        BadUsage("--content takes random or text");
      }
      // Remembered only so that --content without --big-entry-mib can be refused once every option
      // is read.
      content_given = true;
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
    } else if (arg == "--reference-tool") {
      // May repeat; the order kept here is the order of the report's reference rows, which match
      // tools by index.
      o.reference_tools.push_back(value(i));
    } else if (arg == "--seed") {
      const std::string text = value(i);
      char* end = nullptr;
      // Base 0 lets the seed be hex or octal as well: "0x10" gives 16 and "010" gives 8.
      o.seed = std::strtoull(text.c_str(), &end, 0);
      if (text.empty() || *end != '\0') BadUsage("not a number: " + text);
    } else if (arg == "--help" || arg == "-h") {
      // --help is not an error, so the usage goes to stdout and the exit status is 0.
      PrintUsage(stdout);
      std::exit(0);
    } else {
      BadUsage("unknown option " + std::string(arg));
    }
  }
  // The checks that span options run after the loop, so the options may come in any order.
  if (o.tool.empty()) BadUsage("--tool is required");
  if (o.big_entry_mib > 0 && (shape_given || o.update)) {
    BadUsage("--big-entry-mib makes an archive of one entry: no --entries, --total-mib or --update");
  }
  if (content_given && o.big_entry_mib == 0) BadUsage("--content needs --big-entry-mib");
  return o;
}

}  // namespace zarc::bench
