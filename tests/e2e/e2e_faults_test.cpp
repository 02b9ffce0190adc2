// Faults around the program: a full disk, too little memory, folders that cannot be written
// or have vanished. Every failing run ends with one "ERROR: " line; export keeps the files of
// earlier entries, import keeps an earlier .NEW byte for byte and leaves no temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <zlib.h>

#include "support/e2e_support.h"

namespace zarc::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Far below the 2 GiB that a hostile archive claims, far above what the tool needs.
constexpr std::int64_t kLowMemoryBytes = 1LL << 30;
constexpr int kSanitizedAllocationLimitMb = 256;
constexpr std::int64_t kSmallDisk = 64 * 1024;
constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

struct Limits {
  std::int64_t file_size = 0;  // bytes a file may grow to (ulimit -f); 0: no limit
  bool low_memory = false;
  bool as_nobody = false;  // root ignores permissions, so it runs as the user nobody
};

// A sanitizer reserves far more address space than any limit would allow: there the
// allocator's own limit makes a larger allocation end the run with its report.
std::vector<std::string> AllocationLimitEnv() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* old = std::getenv(name);
    std::string value = old ? std::string(old) + ":" : "";
    value += "max_allocation_size_mb=" + std::to_string(kSanitizedAllocationLimitMb) + ":allocator_may_return_null=1";
    env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// The tool where the user nobody may run it: a copy in the scratch folder, which nobody may enter.
std::string ToolForNobody(const TempDir& dir) {
  const std::string copy = dir / "tool";
  if (!fs::exists(copy)) fs::copy_file(ToolPath(), copy);
  ::chmod(copy.c_str(), 0755);
  struct stat info{};
  ::stat(dir.Path().c_str(), &info);
  ::chmod(dir.Path().c_str(), (info.st_mode & 07777) | 0755);
  return copy;
}

RunResult RunLimited(const TempDir& dir, const std::vector<std::string>& args, const Limits& limits) {
  std::vector<std::string> command;
  std::vector<std::string> env;
  if (limits.file_size > 0) command.push_back("--fsize=" + std::to_string(limits.file_size));
  if (limits.low_memory && kSanitized) env = AllocationLimitEnv();
  if (limits.low_memory && !kSanitized) command.push_back("--as=" + std::to_string(kLowMemoryBytes));
  command.push_back("--");
  if (limits.as_nobody && ::geteuid() == 0) {
    command.insert(command.end(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", ToolForNobody(dir)});
  } else {
    command.push_back(limits.as_nobody ? ToolForNobody(dir) : ToolPath());
  }
  command.insert(command.end(), args.begin(), args.end());
  return RunTool(command, dir.Path(), kPrlimit, env);
}

bool CanRunAsNobody() { return ::geteuid() != 0 || ::access(kSetpriv, X_OK) == 0; }

// Incompressible bytes, so that the archive and the file are as large as the content.
ByteVector Noise(std::string_view magic, std::size_t size) {
  ByteVector out = B(magic);
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return out;
}

const ByteVector kSmall = B("TEX\0small"sv);
const ByteVector kBig = Noise("BIG", 300 * 1024);

ByteVector Messages() {
  forge::GmdSpec layout;
  layout.messages = {"Start", "Two\r\nlines"};
  return forge::BuildGmd(layout);
}

std::vector<forge::ArcEntrySpec> Entries() {
  return {forge::Entry("a", kSmall), forge::Entry("sub\\big", kBig), forge::Entry("msg", Messages())};
}

// ---------------------------------------------------------------------------------------
// Export faults.

struct ExportFault {
  std::string name;
  std::function<void(const TempDir&)> arrange;
  Limits limits;
  std::vector<std::string> progress;
  std::string error;                              // {DIR}: the scratch folder
  std::function<void(const TempDir&)> check;     // what the run left on disk
};

void PrintTo(const ExportFault& c, std::ostream* os) { *os << c.name; }

void ExpectFileIs(const std::string& path, const ByteVector& bytes) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  if (fs::is_regular_file(path)) {
    EXPECT_TRUE(forge::ReadFile(path) == bytes) << path;
  }
}

std::vector<ExportFault> ExportFaults() {
  return {
      {"DiskFullInSecondEntry", nullptr, {.file_size = kSmallDisk}, {"Exporting out/a.tex", "Exporting out/sub/big.big"},
       "Stream write error",
       [](const TempDir& dir) {
         ExpectFileIs(dir / "out/a.tex", kSmall);
         // The failing file holds what fitted; nothing is deleted or completed.
         ExpectFileIs(dir / "out/sub/big.big", ByteVector(kBig.begin(), kBig.begin() + kSmallDisk));
         EXPECT_FALSE(fs::exists(dir / "out/msg.txt"));
       }},
      {"OutputFolderNotWritable",
       [](const TempDir& dir) {
         fs::create_directory(dir / "out");
         ::chmod((dir / "out").c_str(), 0555);
       },
       {.as_nobody = true}, {"Exporting out/a.tex"}, "Cannot create file \"{DIR}/out/a.tex\". Permission denied",
       [](const TempDir& dir) { EXPECT_TRUE(fs::is_empty(dir / "out")); }},
      {"SubfolderNotWritable",
       [](const TempDir& dir) {
         fs::create_directories(dir / "out/sub");
         ::chmod((dir / "out").c_str(), 0777);
         ::chmod((dir / "out/sub").c_str(), 0555);
       },
       {.as_nobody = true}, {"Exporting out/a.tex", "Exporting out/sub/big.big"},
       "Cannot create file \"{DIR}/out/sub/big.big\". Permission denied",
       [](const TempDir& dir) {
         ExpectFileIs(dir / "out/a.tex", kSmall);
         EXPECT_TRUE(fs::is_empty(dir / "out/sub"));
       }},
  };
}

class ExportFaultTest : public ::testing::TestWithParam<ExportFault> {};

TEST_P(ExportFaultTest, EndsWithErrorAndKeepsEarlierFiles) {
  const ExportFault& c = GetParam();
  if (c.limits.as_nobody && !CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root";
  TempDir dir;
  const ByteVector arc = forge::BuildArc(Entries());
  forge::WriteFile(dir / "game.arc", arc);
  ::chmod((dir / "game.arc").c_str(), 0644);
  if (c.arrange) c.arrange(dir);

  const RunResult run = RunLimited(dir, {"-e", "game.arc", "out"}, c.limits);

  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, FailedExportOutput("game.arc", "out", 3, c.progress, WithDir(c.error, dir.Path())));
  c.check(dir);
  EXPECT_TRUE(forge::ReadFile(dir / "game.arc") == arc);
  ::chmod(dir.Path().c_str(), 0700);
  for (const auto& item : fs::recursive_directory_iterator(dir.Path())) {
    if (item.is_directory()) ::chmod(item.path().c_str(), 0700);
  }
}

INSTANTIATE_TEST_SUITE_P(e2e, ExportFaultTest, ::testing::ValuesIn(ExportFaults()),
                         [](const auto& info) { return info.param.name; });

// A message file that claims two billion messages owes that many lines on disk: the disk
// fills up long before, and the run says so instead of being killed.
TEST(e2eFaults, MessageTextLargerThanTheDisk) {
  TempDir dir;
  forge::GmdSpec endless;
  endless.string_count = INT_MAX;
  const ByteVector arc = forge::BuildArc({forge::Entry("a", kSmall), forge::Entry("endless", forge::BuildGmd(endless))});
  forge::WriteFile(dir / "game.arc", arc);

  const RunResult run = RunLimited(dir, {"-e", "game.arc", "out"}, {.file_size = kSmallDisk});

  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, FailedExportOutput("game.arc", "out", 2, {"Exporting out/a.tex", "Exporting out/endless.txt"},
                                        "Stream write error"));
  ExpectFileIs(dir / "out/a.tex", kSmall);
  ByteVector lines = B("\xEF\xBB\xBF");
  while (lines.size() < static_cast<std::size_t>(kSmallDisk)) lines.push_back(lines.size() % 2 == 1 ? '\r' : '\n');
  ExpectFileIs(dir / "out/endless.txt", lines);
}

// The working folder is removed before the run: a relative output folder cannot be made,
// and the error names the path as it was given, there being no absolute one.
TEST(e2eFaults, WorkingFolderVanished) {
  TempDir dir;
  const ByteVector arc = forge::BuildArc(Entries());
  forge::WriteFile(dir / "game.arc", arc);
  fs::create_directory(dir / "gone");

  const RunResult run = RunTool({"-c", "cd gone && rmdir ../gone && exec \"$0\" -e ../game.arc out", ToolPath()},
                                 dir.Path(), "/bin/sh");

  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, Banner() + Lines({"Exporting files from game.arc to out...", "", "File Count: 3", "",
                                       "Exporting out/a.tex",
                                       "ERROR: Cannot create file \"out/a.tex\". No such file or directory"}));
  EXPECT_EQ(ListTree(dir.Path()), (FileTree{{"game.arc", S(arc)}}));
}

// ---------------------------------------------------------------------------------------
// Import faults. The folder is exported first; an earlier .NEW must survive every failure.

struct ImportFault {
  std::string name;
  std::function<void(const TempDir&)> arrange;
  Limits limits;
  std::vector<std::string> progress;
  std::string error;  // empty: the run succeeds and rebuilds the source's bytes
};

void PrintTo(const ImportFault& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAllImportLines = {"Importing game/a.tex", "Importing game/sub/big.big",
                                                  "Importing game/msg.txt"};

std::vector<ImportFault> ImportFaults() {
  return {
      {"DiskFullWritingTheNewArchive", nullptr, {.file_size = kSmallDisk}, kAllImportLines, "Stream write error"},
      {"EntryFileNotReadable",
       [](const TempDir& dir) {
         ::chmod(dir.Path().c_str(), 0777);
         ::chmod((dir / "game").c_str(), 0755);
         ::chmod((dir / "game/sub").c_str(), 0755);
         ::chmod((dir / "game/sub/big.big").c_str(), 0);
       },
       {.as_nobody = true}, {"Importing game/a.tex", "Importing game/sub/big.big"},
       "Cannot open file \"{DIR}/game/sub/big.big\". Permission denied"},
      // Neither would ever end: a pipe without a writer, a device without an end (reached
      // through a link, which is refused as such).
      {"EntryFileIsADevice",
       [](const TempDir& dir) {
         fs::remove(dir / "game/sub/big.big");
         fs::create_symlink("/dev/zero", dir / "game/sub/big.big");
       },
       {.low_memory = true}, {"Importing game/a.tex"},
       "The folder holds a link, which is not followed: {DIR}/game/sub/big.big"},
      {"MessageTextIsAPipe",
       [](const TempDir& dir) {
         fs::remove(dir / "game/msg.txt");
         ::mkfifo((dir / "game/msg.txt").c_str(), 0644);
       },
       {}, kAllImportLines, "Cannot open file \"{DIR}/game/msg.txt\". Not a regular file"},
      // Without its folder an import would give the archive back unchanged, as if done.
      {"FolderVanished", [](const TempDir& dir) { fs::remove_all(dir / "game"); }, {}, {},
       "Cannot open folder \"{DIR}/game\". No such file or directory"},
      {"FileWhereTheFolderWas",
       [](const TempDir& dir) {
         fs::remove_all(dir / "game");
         forge::WriteFile(dir / "game", B("a file"));
       },
       {}, {}, "Cannot open folder \"{DIR}/game\". Not a directory"},
      // Not a fault of the run: what is not there as a file leaves the stored content.
      {"FolderWhereTheTextWas",
       [](const TempDir& dir) {
         fs::remove(dir / "game/msg.txt");
         fs::create_directory(dir / "game/msg.txt");
       },
       {}, {"Importing game/a.tex", "Importing game/sub/big.big"}, ""},
  };
}

class ImportFaultTest : public ::testing::TestWithParam<ImportFault> {};

TEST_P(ImportFaultTest, KeepsAnEarlierNewFile) {
  const ImportFault& c = GetParam();
  if (c.limits.as_nobody && !CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root";
  TempDir dir;
  const ByteVector arc = forge::BuildArc(Entries());
  forge::WriteFile(dir / "game.arc", arc);
  ::chmod((dir / "game.arc").c_str(), 0644);
  const RunResult exported = RunTool({"-e", "game.arc", "game"}, dir.Path());
  ASSERT_EQ(exported.out, ExportOutput("game.arc", "game", 3,
                                       {"Exporting game/a.tex", "Exporting game/sub/big.big", "Exporting game/msg.txt"}));
  const ByteVector earlier = B("an earlier result");
  forge::WriteFile(dir / "game.arc.NEW", earlier);
  if (c.arrange) c.arrange(dir);

  const RunResult run = RunLimited(dir, {"-i", "game.arc", "game"}, c.limits);

  EXPECT_EQ(run.exit_code, c.error.empty() ? 0 : 1) << run.err;
  std::string expected = ImportHead("game", "game.arc", 3);
  for (const std::string& line : c.progress) expected += Lines({line});
  expected += c.error.empty() ? "Done.\n\n" : "ERROR: " + WithDir(c.error, dir.Path()) + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_TRUE(forge::ReadFile(dir / "game.arc.NEW") == (c.error.empty() ? arc : earlier));
  for (const auto& item : fs::directory_iterator(dir.Path())) {
    const std::string name = item.path().filename().string();
    // The tool's copy writes its Readme beside itself where it may.
    const bool tool_copy = name == "tool" || name == "Readme.txt";
    EXPECT_TRUE(name == "game.arc" || name == "game.arc.NEW" || name == "game" || tool_copy) << name;
  }
  ::chmod(dir.Path().c_str(), 0700);
  if (fs::exists(dir / "game/sub/big.big")) ::chmod((dir / "game/sub/big.big").c_str(), 0600);
}

INSTANTIATE_TEST_SUITE_P(e2e, ImportFaultTest, ::testing::ValuesIn(ImportFaults()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Claims of the file that memory would be sized by, run with far less memory than claimed:
// each fails at once with "Stream read error" (or works), never with a failed allocation.

struct MemoryClaim {
  std::string name;
  ByteVector archive;
  std::vector<std::string> export_tail;  // lines after "File Count: N" and its empty line
  std::vector<std::string> import_tail;
  bool rebuilt = false;  // whether import writes a .NEW
};

void PrintTo(const MemoryClaim& c, std::ostream* os) { *os << c.name; }

ByteVector GmdWithField(std::size_t offset, std::uint32_t value) {
  ByteVector gmd = Messages();
  for (int k = 0; k < 4; ++k) gmd[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
  return gmd;
}

std::vector<MemoryClaim> MemoryClaims() {
  forge::ArcEntrySpec huge_entry = forge::Entry("a", kSmall);
  huge_entry.zsize = INT_MAX;
  forge::ArcEntrySpec far_data = forge::Entry("a", kSmall);
  far_data.offset = INT_MAX - 16;
  const std::string read_error = "ERROR: Stream read error";
  return {
      {"EntryOf2GiB", forge::BuildArc({huge_entry}), {read_error}, {read_error}},
      {"DataAt2GiB", forge::BuildArc({far_data}), {read_error}, {read_error}},
      {"TableOf32767Entries", [] {
         ByteVector arc = B("ARC\0\x07\0\xFF\x7F"sv);  // magic, version 7, 32767 entries
         arc.resize(100, 0);                            // room for one entry and a name
         return arc;
       }(),
       {read_error}, {read_error}},
      // GMD fields that place the messages 2 GiB on: export finds them empty, import cannot
      // copy what lies before them.
      {"GmdNameOf2GiB", forge::BuildArc({forge::Entry("msg", GmdWithField(36, INT_MAX - 64))}),
       {"Exporting out/msg.txt", "Done.", ""}, {"Importing out/msg.txt", read_error}},
      {"GmdRecordDataOf2GiB",
       forge::BuildArc({forge::Entry("msg", [] {
         ByteVector gmd = GmdWithField(20, 1);
         for (int k = 0; k < 4; ++k) gmd[28 + k] = static_cast<std::uint8_t>((INT_MAX - 4096) >> (8 * k));
         return gmd;
       }())}),
       {"Exporting out/msg.txt", "Done.", ""}, {"Importing out/msg.txt", read_error}},
      // 32 Mi messages that are not there: export writes as many empty lines (64 MiB), and
      // import takes them one at a time, not as 32 Mi strings (1 GiB) at once.
      {"GmdOf32MiMissingMessages", forge::BuildArc({forge::Entry("msg", GmdWithField(24, 32u << 20))}),
       {"Exporting out/msg.txt", "Done.", ""}, {"Importing out/msg.txt", "Done.", ""}, true},
  };
}

class MemoryClaimTest : public ::testing::TestWithParam<MemoryClaim> {};

TEST_P(MemoryClaimTest, FailsWithoutSizingMemoryByIt) {
  const MemoryClaim& c = GetParam();
  TempDir dir;
  forge::WriteFile(dir / "game.arc", c.archive);
  const int count = c.archive[6] | c.archive[7] << 8;
  const std::string count_line = "File Count: " + std::to_string(count);

  const RunResult exported = RunLimited(dir, {"-e", "game.arc", "out"}, {.low_memory = true});
  std::string expected = Banner() + Lines({"Exporting files from game.arc to out...", "", count_line, ""});
  for (const std::string& line : c.export_tail) expected += Lines({line});
  EXPECT_EQ(exported.out, expected);
  EXPECT_EQ(exported.exit_code, ExitCodeFor(expected)) << exported.err;

  // An export that stopped before its first entry made no folder; the import's claims are
  // what is tried here.
  fs::create_directories(dir / "out");
  const RunResult imported = RunLimited(dir, {"-i", "game.arc", "out"}, {.low_memory = true});
  expected = Banner() + Lines({"Importing files from out to game.arc...", "", count_line, ""});
  for (const std::string& line : c.import_tail) expected += Lines({line});
  EXPECT_EQ(imported.out, expected);
  EXPECT_EQ(imported.exit_code, ExitCodeFor(expected)) << imported.err;
  EXPECT_EQ(fs::exists(dir / "game.arc.NEW"), c.rebuilt);
}

INSTANTIATE_TEST_SUITE_P(e2e, MemoryClaimTest, ::testing::ValuesIn(MemoryClaims()),
                         [](const auto& info) { return info.param.name; });

// A zlib stream of that many MiB of content starting with magic, made a chunk at a time.
ByteVector Inflating(std::size_t mebibytes, std::string_view magic = "TEX") {
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  ByteVector chunk(1 << 20, 'x');
  std::copy(magic.begin(), magic.end(), chunk.begin());
  ByteVector out(1 << 20);
  ByteVector packed;
  for (std::size_t i = 0; i < mebibytes; ++i) {
    z.next_in = chunk.data();
    z.avail_in = static_cast<uInt>(chunk.size());
    const int flush = i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.insert(packed.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return packed;
}

// The limits are real: a message file that truly inflates to 768 MiB runs out of memory under
// them, which the run says as such before it creates anything for the entry (under a
// sanitizer the allocator ends the run), where without them it would be exported. Such an
// entry needs that memory: a message file's text is made from its whole content.
TEST(e2eFaults, LowMemoryLimitBites) {
  TempDir dir;
  forge::ArcEntrySpec bomb;
  bomb.name = "a";
  bomb.stored = Inflating(768, std::string_view("GMD\0", 4));
  forge::WriteFile(dir / "game.arc", forge::BuildArc({bomb}));

  const RunResult run = RunLimited(dir, {"-e", "game.arc", "out"}, {.low_memory = true});

  if (kSanitized) {
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
    return;
  }
  EXPECT_EQ(run.out, Banner() + Lines({"Exporting files from game.arc to out...", "", "File Count: 1", "",
                                       "ERROR: Out of memory"}));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Other content of that size is streamed in pieces: under the same limits it is exported,
// rebuilt and updated, the stored bytes kept by the update.
TEST(e2eFaults, LargeEntryStreamsUnderTheLimit) {
  TempDir dir;
  forge::ArcEntrySpec big;
  big.name = "a";
  big.stored = Inflating(768);
  const ByteVector archive = forge::BuildArc({big});
  forge::WriteFile(dir / "game.arc", archive);

  const RunResult exported = RunLimited(dir, {"-e", "game.arc", "out"}, {.low_memory = true});
  EXPECT_EQ(exported.out, Banner() + Lines({"Exporting files from game.arc to out...", "", "File Count: 1", "",
                                            "Exporting out/a.tex", "Done.", ""}));
  ASSERT_EQ(fs::file_size(dir / "out/a.tex"), 768u << 20);

  const std::string import_out = Banner() + Lines({"Importing files from out to game.arc...", "", "File Count: 1",
                                                   "", "Importing out/a.tex", "Done.", ""});
  const RunResult updated = RunLimited(dir, {"-u", "game.arc", "out"}, {.low_memory = true});
  EXPECT_EQ(updated.out, import_out);
  EXPECT_EQ(forge::ReadFile(dir / "game.arc.NEW"), archive);

  const RunResult imported = RunLimited(dir, {"-i", "game.arc", "out"}, {.low_memory = true});
  EXPECT_EQ(imported.out, import_out);
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  // Deflated again at another level: other bytes, the same content.
  ASSERT_NE(forge::ReadFile(dir / "game.arc.NEW"), archive);
  const RunResult again = RunLimited(dir, {"-e", "game.arc.NEW", "again"}, {.low_memory = true});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(fs::file_size(dir / "again/a.tex"), 768u << 20);
}

// A full disk in the middle of a large entry: export ends after the entry's line and leaves
// none of its file (an earlier file of that name stays as it was), import no new archive.
TEST(e2eFaults, DiskFullInTheMiddleOfALargeEntry) {
  TempDir dir;
  const ByteVector huge = Noise("HUG", 3 << 20);
  forge::WriteFile(dir / "game.arc", forge::BuildArc({forge::Entry("a", kSmall), forge::Entry("sub\\huge", huge)}));
  fs::create_directories(dir / "out/sub");
  forge::WriteFile(dir / "out/sub/huge.hug", B("earlier"));

  const RunResult exported = RunLimited(dir, {"-e", "game.arc", "out"}, {.file_size = 2 << 20});
  EXPECT_EQ(exported.out, FailedExportOutput("game.arc", "out", 2, {"Exporting out/a.tex", "Exporting out/sub/huge.hug"},
                                             "Stream write error"));
  ExpectFileIs(dir / "out/a.tex", kSmall);
  ExpectFileIs(dir / "out/sub/huge.hug", B("earlier"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/sub"), fs::directory_iterator()), 1);

  forge::WriteFile(dir / "out/sub/huge.hug", huge);
  forge::WriteFile(dir / "game.arc.NEW", B("earlier"));
  for (const char* option : {"-i", "-u"}) {
    const RunResult imported = RunLimited(dir, {option, "game.arc", "out"}, {.file_size = 2 << 20});
    EXPECT_EQ(imported.out, Banner() + Lines({"Importing files from out to game.arc...", "", "File Count: 2", "",
                                              "Importing out/a.tex", "Importing out/sub/huge.hug",
                                              "ERROR: Stream write error"}))
        << option;
    ExpectFileIs(dir / "game.arc.NEW", B("earlier"));
  }
}

}  // namespace
}  // namespace zarc::e2e
