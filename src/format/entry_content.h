// An entry's content through its one chain: the packed bytes in the archive, decrypted where
// the archive is encrypted, then inflated, or taken as they are when the entry is stored.
// Every job reads content through it, whole up to a size or in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>

#include "arc_table.h"
#include "byte_source.h"
#include "stream.h"
#include "zlib_codec.h"

namespace zarc {

// What reading a whole content in pieces found.
struct ContentRun {
  std::int64_t length = 0;
  bool complete = false;  // the stream's end marker came (always, for a stored entry)
};

// A content read in pieces against another source read alongside it.
struct ContentComparison {
  ContentRun run;
  bool same = false;            // the other source gave exactly the content, and then ended
  std::exception_ptr other_error;  // the other source's failure; the content was still read to its end
};

// Reads the other source into buffer; fewer bytes than asked only at its end.
using ReadInto = std::function<std::size_t(std::span<std::uint8_t>)>;

class EntryContent {
 public:
  // Entry i of table in archive, both of which must outlive it. Throws "Stream read error"
  // when the entry's data lies outside the archive.
  EntryContent(const ByteSource& archive, const ArcTable& table, std::size_t i);

  // The length the entry's size field claims for the content; it only sizes memory.
  std::int64_t ClaimedLength() const { return claimed_length_; }

  // The content into dest from its start, stopping once it runs past limit bytes (then
  // over_limit, and dest holds the first limit bytes); dest's position is left at 0. Throws
  // "Stream read error" for a damaged stream and for one cut short (it ends without its last
  // block or its check value), dest then left empty.
  InflateOutcome ReadUpTo(MemoryStream& dest, std::int64_t limit) const;

  // The whole content in pieces of kStreamChunk bytes, each handed to take in order. A
  // damaged or cut stream is content lost: "Stream read error", after the pieces before the
  // damage. The run returned is always complete.
  ContentRun ReadInPieces(const std::function<void(std::span<const std::uint8_t>)>& take) const;

  // The content pulled piece by piece, for reading two contents alongside each other. A stream
  // cut short ends without an error here; Complete() tells.
  class Reader {
   public:
    explicit Reader(const EntryContent& content);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Fills buffer with the next content bytes; fewer only at the content's end. Throws
    // zlib's error for a damaged stream.
    std::size_t Read(std::span<std::uint8_t> buffer) { return reader_.Read(buffer); }
    // True once the whole content came: a stored entry's always, a stream's at its end marker.
    bool Complete() const { return reader_.Complete(); }

   private:
    EntryStream data_;
    ContentReader reader_;
  };

  // ReadInPieces with each piece compared to as many bytes of read_other. The other source's
  // errors (Error) are kept in the result; the content's own end the run as in ReadInPieces.
  ContentComparison CompareWith(const ReadInto& read_other) const;

 private:
  const ByteSource& archive_;
  const ArcTable& table_;
  const TZFiles& file_;
  std::int64_t claimed_length_;
};

}  // namespace zarc
