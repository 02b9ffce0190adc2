// Medians of the benchmark's runs, printed as one table.
#include "bench_report.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace zarc::bench {

namespace {

// Takes its values by copy, so sorting here leaves the caller's series in round order. An even
// count averages the middle two: {4, 1, 3, 2} sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Targets on this project's 2-core machine.
constexpr double kBigExportPerInflate = 1.2;
// Each target is a ratio of the program's median to its zlib baseline's median; a run meets it at
// or below the value.
constexpr double kBigImportPerDeflate = 1.1;
// A limit in MiB on the highest peak resident memory of the four export and import series.
constexpr double kBigPeakMib = 16;
// An update should take at most this share of deflating every entry once.
constexpr double kUpdatePerDeflate = 0.15;

// Upper case so a missed target stands out among the lowercase words of the report.
const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Throughput divides the uncompressed MiB by seconds: 64 MiB in 500 ms gives 128.0 MiB/s. A
// baseline of 0 leaves out the ratio column; otherwise 600 ms over 500 ms prints x1.20.
void PrintRow(const char* label, const char* what, double ms, double mib, double baseline_ms) {
  std::printf("%-9s %-24s %10.1f ms %9.1f MiB/s", label, what, ms, mib / (ms / 1000.0));
  if (baseline_ms > 0) std::printf("   x%.2f", ms / baseline_ms);
  std::printf("\n");
}

}  // namespace

// Keeps every time for the median but only the largest peak, so the printed memory is that of the
// worst run, not a typical one.
void Series::Add(const ChildRun& run) {
  ms.push_back(run.ms);
  peak_rss_mib = std::max(peak_rss_mib, run.peak_rss_mib);
}

void PrintReport(const Options& options, const BaselineResult& shape, const Measurements& runs,
                 unsigned hardware_threads) {
  // Every row's throughput uses this one total of uncompressed bytes, so rows compare directly.
  const double mib = static_cast<double>(shape.inflated) / kMiB;
  const double inflate_base = Median(runs.inflate_ms);
  const double deflate_base = Median(runs.deflate_ms);
  std::printf("archive   %d entries (%d GMD), %.1f MiB uncompressed, %.1f MiB on disk, data at 0x%llX, seed %llu\n",
              shape.entries, shape.gmd_entries, mib, static_cast<double>(shape.archive_size) / kMiB,
              static_cast<unsigned long long>(shape.data_start), static_cast<unsigned long long>(options.seed));
  if (options.big_entry_mib > 0) {
    std::printf("content   one entry of %d MiB, %s\n", options.big_entry_mib,
                options.content == forge::BigContent::kText ? "dialogue text" : "random bytes");
  }
  // zlibVersion reports the version of the zlib actually linked, not the one compiled against.
  std::printf("runs      median wall time of %d, zlib %s, %u hardware threads\n", options.repeat, zlibVersion(),
              hardware_threads);
  PrintRow("baseline", "zlib inflate, 1 thread", inflate_base, mib, 0);
  PrintRow("baseline", "zlib deflate 6, 1 thread", deflate_base, mib, 0);
  const double floor_base = Median(runs.floor_ms);
  // The floor is set against the deflate baseline, since it is the least an import that checks
  // every entry could take.
  PrintRow("floor", "inflate+deflate, all thr.", floor_base, mib, deflate_base);
  // Each program row gets a second line with its peak memory, blank in the label columns so it
  // reads as part of the row above.
  auto row = [&](const char* label, const char* what, const Series& series, double base) {
    PrintRow(label, what, Median(series.ms), mib, base);
    std::printf("%-9s %-24s %10.1f MiB peak RSS\n", "", "", series.peak_rss_mib);
  };
  row("export", "all threads", runs.export_all, inflate_base);
  row("export", "1 thread", runs.export_one, inflate_base);
  row("import", "all threads", runs.import_all, deflate_base);
  row("import", "1 thread", runs.import_one, deflate_base);
  if (options.update) {
    row("update", "all threads", runs.update_all, deflate_base);
    row("update", "1 thread", runs.update_one, deflate_base);
  }
  // runs.references holds one entry per --reference-tool in the same order, so index k names the
  // tool whose medians follow.
  for (std::size_t k = 0; k < runs.references.size(); ++k) {
    const Measurements::Reference& reference = runs.references[k];
    std::printf("reference %s\n", options.reference_tools[k].c_str());
    row("reference", "export, all threads", reference.export_all, inflate_base);
    row("reference", "import, all threads", reference.import_all, deflate_base);
    if (options.update) row("reference", "update, all threads", reference.update_all, deflate_base);
    // This build's median over the reference's: 900 ms against 1000 ms prints x0.900, a tenth
    // faster.
    std::printf("against   it: export x%.3f, import x%.3f", Median(runs.export_all.ms) / Median(reference.export_all.ms),
                Median(runs.import_all.ms) / Median(reference.import_all.ms));
    if (options.update) std::printf(", update x%.3f", Median(runs.update_all.ms) / Median(reference.update_all.ms));
    std::printf(" (this build's median over the reference's; below 1 is faster)\n");
  }
  std::printf("ratios    export/inflate x%.2f (all threads), import/deflate x%.2f (all threads), "
              "import/floor x%.2f\n",
              Median(runs.export_all.ms) / inflate_base, Median(runs.import_all.ms) / deflate_base,
              Median(runs.import_all.ms) / floor_base);
  // Only the big-entry run has targets for export and import, both judged on the all-threads
  // median; the one-thread ratio is printed beside it but not judged.
  if (options.big_entry_mib > 0) {
    const double export_ratio = Median(runs.export_all.ms) / inflate_base;
    const double import_ratio = Median(runs.import_all.ms) / deflate_base;
    std::printf("target    export/inflate x%.2f all threads (x%.2f one), x%.2f or less: %s\n", export_ratio,
                Median(runs.export_one.ms) / inflate_base, kBigExportPerInflate,
                Verdict(export_ratio <= kBigExportPerInflate));
    std::printf("target    import/deflate x%.2f all threads (x%.2f one), x%.2f or less: %s\n", import_ratio,
                Median(runs.import_one.ms) / deflate_base, kBigImportPerDeflate,
                Verdict(import_ratio <= kBigImportPerDeflate));
    // One verdict covers all four series, so a single series above the limit misses the target.
    const double peak = std::max({runs.export_all.peak_rss_mib, runs.export_one.peak_rss_mib,
                                  runs.import_all.peak_rss_mib, runs.import_one.peak_rss_mib});
    std::printf("target    peak RSS export %.1f / %.1f MiB, import %.1f / %.1f MiB (all / one thread), "
                "%.0f MiB or less: %s\n",
                runs.export_all.peak_rss_mib, runs.export_one.peak_rss_mib, runs.import_all.peak_rss_mib,
                runs.import_one.peak_rss_mib, kBigPeakMib, Verdict(peak <= kBigPeakMib));
  }
  if (options.update) {
    const UpdateFacts& u = runs.update;
    std::printf("checks    update kept the stored bytes of %d of %d entries (%d of them at zlib level 1) and "
                "rebuilt the %d edited; of the unedited folder it gave back its archive byte for byte\n",
                u.kept, u.entries, u.restored, u.edited);
    // The update is judged against deflating every entry, since it should rebuild only the edited
    // entries.
    const double update_ratio = Median(runs.update_all.ms) / deflate_base;
    std::printf("target    update/deflate x%.3f all threads (x%.3f one), x%.2f or less: %s; "
                "peak RSS %.1f / %.1f MiB (import %.1f / %.1f)\n",
                update_ratio, Median(runs.update_one.ms) / deflate_base, kUpdatePerDeflate,
                Verdict(update_ratio <= kUpdatePerDeflate), runs.update_all.peak_rss_mib,
                runs.update_one.peak_rss_mib, runs.import_all.peak_rss_mib, runs.import_one.peak_rss_mib);
  }
}

}  // namespace zarc::bench
