// The pieces every job shares: the one content chain of an entry, the error slots of its
// steps, and the update rule of the archive sink.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "arc_table.h"
#include "archive_forge.h"
#include "archive_sink.h"
#include "entry_content.h"
#include "entry_steps.h"
#include "error.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

// Deterministic content starting with "TEX": a 32-bit linear congruential state, wrapping modulo
// 2^32, puts its top byte at roughly one position in seven, and every other position cycles
// through 'a' to 'm' by index. Every run builds the same archive.
ByteVector Pattern(std::size_t size) {
  ByteVector out = forge::ToBytes("TEX");
  for (std::uint32_t state = 7; out.size() < size;) {
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<std::uint8_t>(state % 7 == 0 ? state >> 24 : 'a' + out.size() % 13));
  }
  return out;
}

// Three pieces' worth, so that reading in pieces crosses their edges.
const ByteVector kContent = Pattern(3 * kStreamChunk + 1234);

// Entries: deflated, stored, a stream cut short, a stream garbled after its first block.
struct Fixture {
  // Members initialise in declaration order: source reads bytes and table reads source, so bytes
  // must stay declared first.
  ByteVector bytes;
  MemorySource source;
  ArcTable table;

  // The optional table is dereferenced directly; the built archive is assumed to parse.
  Fixture() : bytes(Build()), source(bytes), table(*ReadArcTable(source, std::nullopt)) {}

  // Entry order is fixed: 0 deflated, 1 stored, 2 cut, 3 garbled. The tests refer to them by these
  // indices.
  static ByteVector Build() {
    const forge::ArcLayout layout;
    forge::ArcEntrySpec cut = forge::Entry("e\\cut", kContent);
    // Keeping half the stored bytes ends the deflate stream before its end marker.
    cut.stored.resize(cut.stored.size() / 2);
    forge::ArcEntrySpec garbled = forge::Entry("e\\garbled", kContent);
    // XOR with 0x5A on 64 bytes from the middle damages the stream after its first block.
    for (std::size_t k = garbled.stored.size() / 2; k < garbled.stored.size() / 2 + 64; ++k) garbled.stored[k] ^= 0x5A;
    return forge::BuildArc({forge::Entry("e\\deflated", kContent),
                            forge::StoredEntryFor(layout, "e\\stored", kContent, 0x40000000), cut, garbled},
                           layout);
  }
};

// Reading an entry whole and reading it in pieces must agree on the bytes, the end state and the
// error kind.
TEST(EntryContent, WholeAndInPiecesAgree) {
  const Fixture fixture;
  const struct {
    std::size_t entry;
    bool complete;                         // the end marker came
    std::optional<ErrorKind> whole_error;  // what ReadUpTo throws
  } cases[] = {
      {0, true, std::nullopt},
      {1, true, std::nullopt},
      {2, false, ErrorKind::kStreamRead},  // cut short: damaged, its content lost
      {3, false, ErrorKind::kStreamRead},  // garbled: damaged the same way
  };
  for (const auto& c : cases) {
    const EntryContent content(fixture.source, fixture.table, c.entry);
    MemoryStream whole;
    std::optional<ErrorKind> whole_error;
    InflateOutcome outcome;
    try {
      // INT64_MAX means no limit stops the whole read early.
      outcome = content.ReadUpTo(whole, INT64_MAX);
    } catch (const Error& error) {
      whole_error = error.Kind();
    }
    EXPECT_EQ(whole_error, c.whole_error) << c.entry;
    if (whole_error) {
      // A failed whole read leaves its target empty rather than half filled.
      EXPECT_EQ(whole.Size(), 0) << c.entry;
    }

    ByteVector pieces;
    std::size_t calls = 0;
    std::optional<ErrorKind> pieces_error;
    ContentRun run;
    try {
      run = content.ReadInPieces([&](std::span<const std::uint8_t> piece) {
        EXPECT_LE(piece.size(), kStreamChunk);
        ++calls;
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      });
    } catch (const Error& error) {
      pieces_error = error.Kind();
    }
    // A damaged stream is content lost, said the same way for every job.
    EXPECT_EQ(pieces_error, c.whole_error) << c.entry;
    // Only entries 0 and 1 get past here, since every case that is not complete also carries an
    // error.
    if (c.whole_error) continue;

    EXPECT_EQ(outcome.complete, c.complete) << c.entry;
    EXPECT_EQ(run.complete, c.complete) << c.entry;
    EXPECT_EQ(run.length, static_cast<std::int64_t>(pieces.size())) << c.entry;
    EXPECT_EQ(whole.Bytes(), pieces) << c.entry;
    // ReadUpTo leaves the target rewound to 0, ready to be read.
    EXPECT_EQ(whole.Position(), 0) << c.entry;
    // The content is 3 * kStreamChunk + 1234 bytes and pieces hold at most kStreamChunk, so a
    // complete read takes at least four calls.
    EXPECT_GT(calls, c.complete ? 3u : 1u) << c.entry;
    // Whatever length came back, it must be a prefix of the original content.
    const ByteVector expected(kContent.begin(), kContent.begin() + static_cast<std::ptrdiff_t>(pieces.size()));
    EXPECT_EQ(pieces, expected) << c.entry;
    if (c.complete) {
      EXPECT_EQ(pieces.size(), kContent.size()) << c.entry;
    }
  }
}

// Inputs on which the table fuzz target once stopped: a cut stream gave 10,006 bytes pulled in
// pieces and 10,014 inflated whole. Pieces now give what a whole inflate gives, and the jobs'
// whole read refuses the cut stream.
TEST(EntryContent, FuzzFindingsOfCutStreams) {
  // 64 << 10 is 65536 bytes.
  constexpr std::size_t kLimit = 64 << 10;  // the fuzz target's
  for (const char* name : {"arc-table-cut-stream.bin", "arc-table-cut-stream-2.bin"}) {
    const ByteVector bytes = forge::ReadFile(std::string(ZARC_SOURCE_DIR) + "/tests/data/fuzz-findings/" + name);
    const MemorySource source(bytes);
    const std::optional<ArcTable> table = ReadArcTable(source, std::nullopt);
    ASSERT_TRUE(table.has_value()) << name;
    std::size_t cut_entries = 0;
    for (std::size_t i = 0; i < table->files.size(); ++i) {
      std::optional<EntryContent> content;
      try {
        // The constructor throws when the entry's data range lies outside the archive.
        content.emplace(source, *table, i);
      } catch (const Error&) {
        continue;  // a data range outside the archive
      }
      ByteVector pieces;
      bool complete = false;
      try {
        EntryContent::Reader reader(*content);
        std::vector<std::uint8_t> piece(5003);
        // The loop pulls up to 5003 bytes per call and stops when Read returns 0 or once more than
        // kLimit bytes have arrived.
        for (std::size_t got; pieces.size() <= kLimit && (got = reader.Read(piece)) != 0;) {
          pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        }
        complete = reader.Complete();
      } catch (const Error&) {
        continue;  // damaged: both ways fail alike (checked by the fuzz target)
      }
      // Only streams that ended without their end marker and within the limit are the cut ones
      // this is about.
      if (complete || pieces.size() > kLimit) continue;
      ++cut_entries;
      EntryStream data(source, *table, table->files[i]);
      MemoryStream whole;
      // The lower-level whole inflate must yield exactly the bytes the pieces gave.
      ReadContentUpTo(data, table->files[i].Stored, whole, 0, kLimit);
      EXPECT_EQ(pieces, whole.Bytes()) << name << ", entry " << i;
      MemoryStream refused;
      try {
        // EntryContent::ReadUpTo, unlike the lower-level read, refuses a stream with no end
        // marker.
        content->ReadUpTo(refused, kLimit);
        ADD_FAILURE() << name << ", entry " << i << ": a cut stream read whole";
      } catch (const Error& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::kStreamRead) << name << ", entry " << i;
      }
    }
    // This check fails if the kept input stops exercising a cut stream.
    EXPECT_GT(cut_entries, 0u) << name << " no longer holds the cut stream it was kept for";
  }
}

TEST(EntryContent, ReadUpToStopsPastTheLimit) {
  const Fixture fixture;
  for (const std::size_t entry : {0u, 1u}) {
    MemoryStream dest;
    const InflateOutcome outcome = EntryContent(fixture.source, fixture.table, entry).ReadUpTo(dest, 1000);
    // Reading stops once the limit is passed, sets over_limit, and keeps exactly the first 1000
    // bytes in the target.
    EXPECT_TRUE(outcome.over_limit) << entry;
    EXPECT_EQ(dest.Bytes(), ByteVector(kContent.begin(), kContent.begin() + 1000)) << entry;
  }
}

TEST(EntryContent, ADataRangeOutsideTheArchiveIsRefusedAtOnce) {
  const ByteVector good = forge::BuildArc({forge::Entry("e\\a", kContent)});
  const MemorySource source(good);
  ArcTable table = *ReadArcTable(source, std::nullopt);
  // 1 << 30 is 1073741824, far past the end of the small archive.
  table.files[0].Offset = 1 << 30;  // as a damaged table would hold it
  try {
    // The refusal comes from the constructor, before any byte is inflated.
    EntryContent(source, table, 0);
    ADD_FAILURE() << "accepted";
  } catch (const Error& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kStreamRead);
  }
}

// Another source read alongside: from bytes, failing after `fail_after` bytes when set.
struct OtherSource {
  ByteVector bytes;
  std::optional<std::size_t> fail_after;
  std::size_t at = 0;
  // Throws on any call made once fail_after bytes have been given. Otherwise it copies
  // min(requested, remaining) bytes and returns 0 at the end. With fail_after = kStreamChunk, one
  // full read succeeds and the next call throws.
  std::size_t Read(std::span<std::uint8_t> to) {
    if (fail_after && at >= *fail_after) throw Error(ErrorKind::kStreamRead);
    const std::size_t got = std::min(to.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), got, to.begin());
    at += got;
    return got;
  }
};

TEST(EntryContent, ComparedWithAnotherSource) {
  const Fixture fixture;
  ByteVector longer = kContent;
  longer.push_back('!');
  const ByteVector shorter(kContent.begin(), kContent.end() - 1);
  ByteVector last_differs = kContent;
  last_differs.back() ^= 1;
  ByteVector first_differs = kContent;
  first_differs.front() ^= 1;
  const struct {
    const char* name;
    OtherSource other;
    bool same;
    bool other_failed;
  } cases[] = {
      {"the same bytes", {kContent, {}}, true, false},
      {"one byte more", {longer, {}}, false, false},
      {"one byte less", {shorter, {}}, false, false},
      {"the last byte differs", {last_differs, {}}, false, false},
      {"the first byte differs", {first_differs, {}}, false, false},
      {"nothing", {{}, {}}, false, false},
      {"fails after the first piece", {kContent, kStreamChunk}, false, true},
      {"fails at the end", {kContent, kContent.size()}, false, true},
  };
  for (const std::size_t entry : {0u, 1u}) {
    // Each case is taken by copy because Read advances at; a fresh copy starts at 0 for every
    // entry.
    for (auto c : cases) {
      const ContentComparison result = EntryContent(fixture.source, fixture.table, entry)
                                           .CompareWith([&](std::span<std::uint8_t> to) { return c.other.Read(to); });
      // "fails at the end" still counts as different: every byte matched, but the call that would
      // show the end threw.
      EXPECT_EQ(result.same, c.same) << c.name << ", entry " << entry;
      EXPECT_EQ(result.other_error != nullptr, c.other_failed) << c.name << ", entry " << entry;
      // The content is read to its end whatever the other source does.
      EXPECT_EQ(result.run.length, static_cast<std::int64_t>(kContent.size())) << c.name << ", entry " << entry;
      EXPECT_TRUE(result.run.complete) << c.name << ", entry " << entry;
    }
  }
}

// The three details fill the kind's message.
Error Failure(ErrorKind kind) { return Error(kind, {"x", "y", "z"}); }

TEST(EntrySteps, EachSlotRaisedWhereTheCommitAsks) {
  EntrySteps steps;
  // Run returns true when the function returns normally, and false when it throws, keeping the
  // error in that step's slot.
  EXPECT_TRUE(steps.Run(EntryStep::kInflate, [] {}));
  // Raise throws only for a listed step that failed; none has failed yet.
  EXPECT_NO_THROW(steps.Raise({EntryStep::kRefuse, EntryStep::kInflate, EntryStep::kClassify}));

  EXPECT_FALSE(steps.Run(EntryStep::kInflate, [] { throw Failure(ErrorKind::kZlib); }));
  EXPECT_FALSE(steps.Run(EntryStep::kLoadFile, [] { throw Failure(ErrorKind::kNoMapping); }));
  EXPECT_TRUE(steps.Failed(EntryStep::kInflate));
  EXPECT_FALSE(steps.Failed(EntryStep::kCompress));
  // kInflate and kLoadFile have failed but are not listed, so nothing is raised.
  EXPECT_NO_THROW(steps.Raise({EntryStep::kRefuse, EntryStep::kClassify}));

  auto raised = [&](std::initializer_list<EntryStep> order) -> std::optional<ErrorKind> {
    try {
      steps.Raise(order);
    } catch (const Error& error) {
      return error.Kind();
    }
    return std::nullopt;
  };
  // The first failed step in the order asked, whatever order the steps failed in.
  EXPECT_EQ(raised({EntryStep::kLoadFile, EntryStep::kCompress, EntryStep::kInflate}), ErrorKind::kNoMapping);
  EXPECT_EQ(raised({EntryStep::kInflate, EntryStep::kLoadFile}), ErrorKind::kZlib);

  // Only a failure to get memory is raised early.
  EXPECT_NO_THROW(steps.RaiseOutOfMemory(EntryStep::kInflate));
  // Keep replaces the step's slot; std::bad_alloc is then rethrown as it is.
  steps.Keep(EntryStep::kInflate, std::make_exception_ptr(std::bad_alloc()));
  EXPECT_THROW(steps.RaiseOutOfMemory(EntryStep::kInflate), std::bad_alloc);
  steps.Keep(EntryStep::kInflate, std::make_exception_ptr(Failure(ErrorKind::kZlibOutOfMemory)));
  // An Error of kind kZlibOutOfMemory also counts as a failure to get memory.
  EXPECT_THROW(steps.RaiseOutOfMemory(EntryStep::kInflate), Error);
}

TEST(ArchiveSink, TheUpdateRule) {
  testing::TempDir temp;
  testing::CaptureConsole console;
  const ByteVector bytes = forge::BuildArc({forge::Entry("e\\a", kContent)});
  const MemorySource source(bytes);
  ArcTable table = *ReadArcTable(source, std::nullopt);
  const struct {
    RebuildMode mode;
    bool complete;
    bool gives_back;
    bool keeps;
  } cases[] = {
      {RebuildMode::kUpdate, true, true, true},
      {RebuildMode::kUpdate, false, true, false},  // a stream cut short is never kept
      {RebuildMode::kUpdate, true, false, false},  // an edited file
      {RebuildMode::kImport, true, true, false},
      {RebuildMode::kImport, false, false, false},
  };
  for (const auto& c : cases) {
    const ArchiveSink sink(source, table, temp / "a.arc.NEW", 0, console, 1, c.mode, std::nullopt);
    EXPECT_EQ(sink.MayKeepStoredBytes(), c.mode == RebuildMode::kUpdate);
    // Stored bytes are kept only in update mode, for a complete run whose content matches the file
    // given back.
    EXPECT_EQ(sink.KeepsStoredBytes(ContentRun{10, c.complete}, c.gives_back), c.keeps)
        << static_cast<int>(c.mode) << c.complete << c.gives_back;
  }
}

}  // namespace
}  // namespace zarc
