// The one content chain of an entry.
#include "entry_content.h"

#include <algorithm>
#include <vector>

#include "error.h"

namespace zarc {

EntryContent::EntryContent(const ByteSource& archive, const ArcTable& table, std::size_t i)
    : archive_(archive),
      table_(table),
      file_(table.files[i]),
      claimed_length_(table.layout.ContentLength(SizeField(table, i))) {
  // The range it returns is dropped: the call is made only so that an entry whose data lies
  // outside the archive throws "Stream read error" here, before any read.
  EntryData(archive, file_);  // the range is checked before anything is read
}

InflateOutcome EntryContent::ReadUpTo(MemoryStream& dest, std::int64_t limit) const {
  // Each call builds its own stream, so every read starts at the entry's first byte and calls do
  // not disturb each other.
  EntryStream data(archive_, table_, file_);
  InflateOutcome outcome;
  try {
    outcome = ReadContentUpTo(data, file_.Stored, dest, claimed_length_, limit);
  } catch (const Error& error) {
    // A damaged stream is content lost, said as such; memory that ran out is said as itself.
    if (error.Kind() != ErrorKind::kZlib) throw;
    dest.Clear();
    throw Error(ErrorKind::kStreamRead);
  }
  // Over the limit without the end marker is an accepted stop, since dest holds the first limit
  // bytes; short of both, the stream ended early.
  if (!outcome.complete && !outcome.over_limit) {
    // Cut short: damaged like any stream that fails, its content lost.
    dest.Clear();
    throw Error(ErrorKind::kStreamRead);
  }
  return outcome;
}

ContentRun EntryContent::ReadInPieces(const std::function<void(std::span<const std::uint8_t>)>& take) const {
  EntryStream data(archive_, table_, file_);
  ContentReader reader(data, file_.Stored);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  ContentRun run;
  for (;;) {
    std::size_t got = 0;
    try {
      // Any Error from inflating becomes "Stream read error"; pieces already handed to take stay
      // taken.
      got = reader.Read(chunk);
    } catch (const Error&) {
      throw Error(ErrorKind::kStreamRead);
    }
    // A read gives 0 only at the content's end.
    if (got == 0) break;
    run.length += static_cast<std::int64_t>(got);
    take(std::span<const std::uint8_t>(chunk).first(got));
  }
  run.complete = reader.Complete();
  if (!run.complete) throw Error(ErrorKind::kStreamRead);  // cut short
  return run;
}

EntryContent::Reader::Reader(const EntryContent& content)
    : data_(content.archive_, content.table_, content.file_), reader_(data_, content.file_.Stored) {}

ContentComparison EntryContent::CompareWith(const ReadInto& read_other) const {
  ContentComparison result;
  std::vector<std::uint8_t> other(kStreamChunk);
  bool same = true;
  auto compare = [&](std::span<const std::uint8_t> piece) {
    // After the first difference the other source is no longer read, but the content itself is
    // still read to its end.
    if (!same) return;
    try {
      const std::size_t got = read_other(std::span(other).first(piece.size()));
      // For example, a piece of 4,096 bytes against 4,000 from the other source means the other
      // ended early, so they differ.
      same = got == piece.size() && std::equal(piece.begin(), piece.end(), other.begin());
    } catch (const Error&) {
      result.other_error = std::current_exception();
      same = false;
    }
  };
  result.run = ReadInPieces(compare);
  if (same) {
    try {
      // The other source must end with the content: a further byte means it is longer.
      same = read_other(std::span(other).first(1)) == 0;
    } catch (const Error&) {
      result.other_error = std::current_exception();
      same = false;
    }
  }
  result.same = same;
  return result;
}

}  // namespace zarc
