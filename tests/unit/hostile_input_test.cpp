// Hostile inputs: what the fuzzers and the reviews of memory use found, one row each, run in
// a child process that may use only a little more memory than it already has.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

#include "archive_forge.h"
#include "arc_table.h"
#include "error.h"
#include "gmd.h"
#include "message_text_file.h"
#include "operation.h"
#include "entry_names.h"
#include "stream.h"
#include "unit_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZARC_SANITIZED 1
#endif
#endif
#ifdef ZARC_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace zarc {
namespace {

using forge::ByteVector;
using namespace std::literals;

constexpr std::size_t kHeadroom = 512u << 20;

#ifndef ZARC_SANITIZED
// Address space in use now, from /proc/self/statm (pages).
std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

// Runs body in a child allowed kHeadroom more memory than the test has, and files of at
// most file_size bytes when that is not 0; returns its result, the message of its error, or
// "Out of memory". Under a sanitizer, whose reserved address space no limit can take, the
// growth of the allocator's heap is checked instead.
std::string InChildWithLittleMemory(const std::function<std::string()>& body, rlim_t file_size = 0) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(120);  // a row that hangs fails instead of stopping the suite
    if (file_size > 0) {
      const rlimit files{file_size, file_size};
      ::setrlimit(RLIMIT_FSIZE, &files);
    }
    std::string result;
#ifdef ZARC_SANITIZED
    const std::size_t before = __sanitizer_get_heap_size();
#else
    const rlimit limit{AddressSpace() + kHeadroom, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    try {
      result = body();
    } catch (const Error& error) {
      result = error.what();
    } catch (const std::bad_alloc&) {
      result = "Out of memory";
    }
#ifdef ZARC_SANITIZED
    if (__sanitizer_get_heap_size() - before > kHeadroom) result = "Out of memory";
#endif
    const ssize_t written = ::write(fds[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + result;
  return result;
}

void SetLe32(ByteVector& bytes, std::size_t offset, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

ByteVector Gmd(std::vector<std::string> messages) {
  forge::GmdSpec layout;
  layout.messages = std::move(messages);
  return forge::BuildGmd(layout);
}

// GMD header fields by offset.
constexpr std::size_t kRecordCount = 20;
constexpr std::size_t kStringCount = 24;
constexpr std::size_t kNameLength = 36;

ByteVector GmdWith(std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields) {
  ByteVector gmd = Gmd({"a", "b"});
  for (const auto& [offset, value] : fields) SetLe32(gmd, offset, value);
  return gmd;
}

// What each entry point makes of a hostile input, as text.
std::string Table(const ByteVector& archive) {
  const MemorySource file(archive);
  const auto table = ReadArcTable(file, std::nullopt);
  if (!table) return "not an archive";
  std::string result = std::to_string(table->files.size()) + " entries";
  for (const TZFiles& entry : table->files) {
    RangeStream data = EntryData(file, entry);
    result += ", " + std::to_string(data.Size()) + " bytes";
  }
  return result;
}

std::string GmdExport(const ByteVector& gmd) {
  const GmdText text = BuildMessageText(MemorySource(gmd));
  return std::to_string(text.text.size()) + " bytes and " + std::to_string(text.trailing_empty_lines) + " empty lines";
}

std::string GmdImport(const std::string& text, const ByteVector& gmd) {
  testing::TempDir temp;
  forge::WriteFile(temp / "m.txt", forge::ToBytes(text));
  MemoryStream target;
  return "rebuilt " + std::to_string(ImportGMD(MemorySource(gmd), target, temp / "m.txt")) + " bytes";
}

// Loading an entry file that is no regular file; the scratch folder reads as {TMP}.
std::string LoadSpecialFile(const std::function<void(const std::string&)>& make) {
  testing::TempDir temp;
  make(temp / "x.tex");
  std::vector<std::uint8_t> content;
  try {
    content = platform::ReadWholeFile(temp / "x.tex");
  } catch (const Error& error) {
    std::string message = error.what();
    message.replace(message.find(temp.str()), temp.str().size(), "{TMP}");
    return message;
  }
  return std::to_string(content.size()) + " bytes";
}

// Exports the archive in a scratch folder; the result is "Done" or the error's message.
std::string Export(const ByteVector& archive) {
  testing::TempDir temp;
  forge::WriteFile(temp / "in.arc", archive);
  testing::CaptureConsole console;
  ExportARC(temp / "in.arc", temp / "out", console, RunOptions{});
  return "Done";
}

// Imports the archive from an empty folder in a scratch folder; "Done" or the error's message.
std::string Import(const ByteVector& archive) {
  testing::TempDir temp;
  forge::WriteFile(temp / "in.arc", archive);
  std::filesystem::create_directory(temp / "folder");
  testing::CaptureConsole console;
  ImportARC(temp / "in.arc", temp / "folder", console, RunOptions{});
  return "Done";
}

// 32767 entries whose names run on, with no zero byte, through the whole table and then
// through `more` bytes: every name is megabytes long. Every entry's data is the same small
// zlib stream, 16 MiB on (no field of the table may hold a zero byte).
ByteVector RunOnNames(std::size_t more) {
  constexpr std::uint32_t kFar = 0x01010101;  // the smallest value without a zero byte
  ByteVector arc = forge::ToBytes("ARC\0\x07\0\xFF\x7F"sv);
  for (int i = 0; i < 32767; ++i) {
    arc.resize(arc.size() + 68, 'A');  // name (64) and type field, run together
    forge::PutLe32(arc, kFar);         // ZSize
    forge::PutLe32(arc, 0x41414141);   // size field
    forge::PutLe32(arc, kFar);         // Offset
  }
  arc.resize(arc.size() + more, 'A');
  arc.resize(kFar, 0);
  const ByteVector data = forge::Deflate(forge::ToBytes("TEX\0pixels"sv));
  arc.insert(arc.end(), data.begin(), data.end());
  arc.resize(2 * static_cast<std::size_t>(kFar), 0);
  return arc;
}

struct HostileCase {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
  rlim_t file_size = 0;
};

std::vector<HostileCase> Cases() {
  const ByteVector gmd = Gmd({"a", "b"});
  const auto gmd_size = static_cast<std::int64_t>(gmd.size());
  return {
      // Review finding: the lines of a message text file were kept as one string each, 32
      // bytes per empty line; 32 Mi empty lines (the text export writes for 32 Mi missing
      // messages) took 1 GiB. Now they are taken one at a time.
      {"ImportGmdOf32MiEmptyLines",
       [&] {
         std::string text = "\xEF\xBB\xBF";
         for (int i = 0; i < (32 << 20); ++i) text += "\r\n";
         return GmdImport(text, GmdWith({{kStringCount, 32u << 20}}));
       },
       "rebuilt " + std::to_string(gmd_size - 4 + (32 << 20)) + " bytes"},
      // Review finding: a text of one long line was held four times over (the file, the line
      // with its tags replaced, its encoding, the growing content): 160 MiB took 640 MiB.
      // Now the file and the content it becomes.
      {"ImportGmdOfOneLongLine",
       [&] {
         testing::TempDir temp;
         {
           std::ofstream text(temp / "m.txt", std::ios::binary);
           text << "\xEF\xBB\xBF";
           const std::string chunk(1 << 20, 'a');
           for (int i = 0; i < 160; ++i) text << chunk;
         }
         MemoryStream target;
         const ByteVector one_message = GmdWith({{kStringCount, 1}});
         const MemorySource source(one_message);
         return "rebuilt " + std::to_string(ImportGMD(source, target, temp / "m.txt")) + " bytes";
       },
       "rebuilt " + std::to_string(gmd_size - 4 + (160 << 20) + 1) + " bytes"},
      // Review finding: an entry file or message text that is a pipe waited for a writer for
      // ever; a link to a device such as /dev/zero was read until memory ran out.
      {"EntryFileIsAPipe", [] { return LoadSpecialFile([](const std::string& path) { ::mkfifo(path.c_str(), 0644); }); },
       "Cannot open file \"{TMP}/x.tex\". Not a regular file"},
      {"EntryFileIsADevice",
       [] { return LoadSpecialFile([](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }); },
       "Cannot open file \"{TMP}/x.tex\". Not a regular file"},
      {"EntryFileIsEmpty", [] { return LoadSpecialFile([](const std::string& path) { forge::WriteFile(path, {}); }); },
       "0 bytes"},
      // Review finding: import built and looked up a path from every name, and checked every
      // name for ".." on its own, so names that run on for megabytes cost hours; the checks
      // now cover each byte once. These names hold the table's 01 bytes, so the first one is
      // refused, shown escaped (the message is megabytes: its start is compared).
      {"ImportOfNamesRunningOnForMegabytes",
       []() -> std::string {
         try {
           return Import(RunOnNames(8u << 20));
         } catch (const Error& error) {
           return std::string(error.what()).substr(0, 38 + 68 + 16);
         }
       },
       "Entry name holds a control character: " + std::string(68, 'A') + "\\x01\\x01\\x01\\x01"},
      // Fuzzer finding (fuzz_arc_roundtrip): a GMD whose header fields are all 0x36363636
      // claims 909 million messages, 1.8 GB of empty lines; under a file size limit the write
      // fails (libFuzzer's own SIGXFSZ handler had ended the run; the tool ignores SIGXFSZ).
      {"ExportOfMessagesPastTheFileSizeLimit",
       [] {
         ByteVector gmd = forge::ToBytes("GMD\0\x02\x03\x01\x06"sv);  // magic, 4 header bytes
         gmd.resize(57, '6');  // every field from offset 8 on, and the name, is 0x36
         return Export(forge::BuildArc({forge::Entry("ui\\menu", gmd)}));
       },
       "Stream write error", 1u << 20},
      // Claims of the file that must be checked against what is there.
      {"TableOf32767EntriesIn100Bytes",
       [] {
         ByteVector arc = forge::ToBytes("ARC\0\x07\0\xFF\x7F"sv);
         arc.resize(100, 0);
         return Table(arc);
       },
       "Stream read error"},
      {"EntryOf2GiBIn100Bytes",
       [] {
         forge::ArcEntrySpec entry = forge::Entry("a", forge::ToBytes("TEX\0"sv));
         entry.zsize = INT_MAX;
         return Table(forge::BuildArc({entry}));
       },
       "Stream read error"},
      {"ExportGmdOf2GiMissingMessages", [] { return GmdExport(GmdWith({{kStringCount, INT_MAX}})); },
       "9 bytes and 2147483645 empty lines"},
      {"ImportGmdNameOf2GiB", [] { return GmdImport("\xEF\xBB\xBF" "a\r\nb\r\n", GmdWith({{kNameLength, INT_MAX - 64}})); },
       "Stream read error"},
      {"ImportGmdRecordsOf2GiB",
       [] { return GmdImport("\xEF\xBB\xBF" "a\r\nb\r\n", GmdWith({{kRecordCount, 0x03FFFF00}})); },
       "Stream read error"},
      {"ImportGmdOf2GiMessages", [] { return GmdImport("\xEF\xBB\xBF" "a\r\nb\r\n", GmdWith({{kStringCount, INT_MAX}})); },
       "List index out of bounds (2)"},
  };
}

TEST(HostileInput, EachRowAsExpectedWithLittleMemory) {
  for (const HostileCase& c : Cases()) {
    EXPECT_EQ(InChildWithLittleMemory(c.run, c.file_size), c.expected) << c.name;
  }
}

// Review finding: with its working folder removed, a relative path was "expanded" from the
// root ("out/a.tex" became "/out/a.tex" in error messages); it now stays as given.
TEST(HostileInput, PathWithoutWorkingFolderStaysAsGiven) {
  testing::TempDir temp;
  const std::string gone = temp / "gone";
  std::filesystem::create_directory(gone);
  const std::string result = InChildWithLittleMemory([&] {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return std::string("setup failed");
    return platform::AbsolutePath("out/a.tex") + " " + platform::AbsolutePath("/abs/x");
  });
  EXPECT_EQ(result, "out/a.tex /abs/x");
}

// The check of a whole table agrees with the check of each name on its own, also where names
// share their tail (run on to the same zero byte) or overlap.
TEST(HostileInput, NamesLeavingFolderAgreeWithEachName) {
  struct Case {
    const char* name;
    std::string head;  // names start every `step` bytes and end at the next zero byte
    std::size_t step;
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {"separate names", "a\0..\0b/../c\0x..\0"s, 0, {false, true, true, false}},
      {"shared tail, parent after the start of some", "ab/../cd/ef\0"s, 2, {true, true, false, false, true, false}},
      {"shared tail, leading parent", "x..\\y\0"s, 1, {false, true, false, true, false, false}},
      {"absolute inside a run", "a/b\0"s, 1, {false, true, false, false}},
      {"parent at the very end", "ab\\..\0"s, 1, {true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    const std::string_view head(c.head);
    for (std::size_t p = 0; p < head.size(); p = c.step ? p + c.step : head.find('\0', p) + 1) {
      names.push_back(head.substr(p, head.find('\0', p) - p));
    }
    EXPECT_EQ(NamesLeavingFolder(names), c.expected) << c.name;
  }
  // Random heads of dots, delimiters, letters and zero bytes, names every 1 to 4 bytes.
  std::uint32_t state = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string head;
    for (int k = 0; k < 24; ++k) {
      state = state * 1664525u + 1013904223u;
      head += "../\\a.\0"[state >> 29];
    }
    head += '\0';
    const std::size_t step = 1 + round % 4;
    std::vector<std::string_view> names;
    std::vector<bool> one_by_one;
    for (std::size_t p = 0; p + 1 < head.size(); p += step) {
      names.push_back(std::string_view(head).substr(p, head.find('\0', p) - p));
      one_by_one.push_back(EntryNameLeavesFolder(names.back()));
    }
    ASSERT_EQ(NamesLeavingFolder(names), one_by_one) << ::testing::PrintToString(head) << " every " << step;
  }
}

}  // namespace
}  // namespace zarc
