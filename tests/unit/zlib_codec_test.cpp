// zlib codec: the exact bytes of the archive's deflate settings and the inflate rules.
#include "zlib_codec.h"

#include <gtest/gtest.h>

#include "archive_forge.h"
#include "error.h"
#include "platform.h"
#include "unit_support.h"

namespace zarc {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Writes content into a memory stream, moves it to source_position, then compresses into a
// destination already holding dest_prefix. The checks demand three things: the returned length
// counts only the new bytes, the destination ends positioned at its last byte, and the source is
// read to its end. With position 2, KnownVectors still expects the stream of all of "abc", so
// compression starts from the source's beginning.
ByteVector Compress(const ByteVector& content, std::int64_t source_position = 0, ByteVector dest_prefix = {}) {
  MemoryStream source;
  source.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  source.SetPosition(source_position);
  MemoryStream dest;
  dest.WriteBuffer(dest_prefix.data(), static_cast<std::int64_t>(dest_prefix.size()));
  const std::int64_t length = CompressStream(source, dest);
  EXPECT_EQ(length, dest.Size() - static_cast<std::int64_t>(dest_prefix.size()));
  EXPECT_EQ(dest.Position(), dest.Size());
  EXPECT_EQ(source.Position(), source.Size());
  return dest.Bytes();
}

TEST(ZlibCompress, KnownVectors) {
  // Comparing exact bytes, not a round trip, pins the deflate settings the codec uses.
  EXPECT_EQ(Compress({}), (ByteVector{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Compress({'a', 'b', 'c'}), (ByteVector{0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
  // The source position does not matter; the destination is appended to.
  EXPECT_EQ(Compress({'a', 'b', 'c'}, 2, {0xEE}),
            (ByteVector{0xEE, 0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
}

// One inflate expectation: the bytes the destination must hold and the Error text, empty when
// nothing is thrown.
struct InflateCase {
  const char* name;
  ByteVector source;
  ByteVector expected;
  std::string error;
};

TEST(ZlibDecompress, Cases) {
  const ByteVector abc_stream = {0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27};
  ByteVector long_content(100000);
  // i*i % 251 gives 100000 patterned bytes, so the stream is long enough that half of it, used
  // after the table, still inflates to something.
  for (std::size_t i = 0; i < long_content.size(); ++i) long_content[i] = static_cast<std::uint8_t>(i * i % 251);
  const ByteVector long_stream = forge::Deflate(long_content);
  ByteVector cut = long_stream;
  cut.resize(cut.size() / 2);
  ByteVector trailing = abc_stream;
  // Four bytes after a complete stream; the case expects them ignored and "abc" returned.
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  ByteVector bad_checksum = abc_stream;
  // Flipping the low bit of the last byte spoils only the trailing Adler-32 checksum.
  bad_checksum.back() ^= 1;

  // Every failing row expects an empty destination. That includes the checksum row, whose content
  // inflates fully before the check fails, so nothing may reach the destination before the stream
  // is verified.
  const InflateCase cases[] = {
      {"empty source", {}, {}, ""},
      {"abc", abc_stream, {'a', 'b', 'c'}, ""},
      {"large", long_stream, long_content, ""},
      {"trailing bytes ignored", trailing, {'a', 'b', 'c'}, ""},
      {"raw deflate refused", {0x4B, 0x4C, 0x4A, 0x06, 0x00}, {}, "data error"},
      {"gzip refused", {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}, {}, "data error"},
      {"wrong checksum", bad_checksum, {}, "data error"},
      {"archive header is no zlib", {'A', 'R', 'C', 0, 7, 0, 1, 0}, {}, "data error"},
      {"preset dictionary", {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01}, {}, "need dictionary"},
  };
  for (const InflateCase& c : cases) {
    ByteView source(c.source);
    MemoryStream dest;
    std::string error;
    try {
      EXPECT_EQ(DecompressStream(source, dest), static_cast<std::int64_t>(c.expected.size())) << c.name;
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(dest.Bytes(), c.expected) << c.name;
    // After success and failure alike the destination's position is 0, ready to be read back.
    EXPECT_EQ(dest.Position(), 0) << c.name;
  }

  // A stream cut short gives what was inflated up to the cut.
  ByteView source(cut);
  // Unlike the damaged rows, a truncated stream throws nothing. The call returns the count
  // inflated up to the cut: more than zero, less than the whole, and matching the content's start.
  MemoryStream dest;
  const std::int64_t got = DecompressStream(source, dest);
  ASSERT_GT(got, 0);
  ASSERT_LT(got, static_cast<std::int64_t>(long_content.size()));
  EXPECT_TRUE(std::equal(dest.Bytes().begin(), dest.Bytes().end(), long_content.begin()));
}

// The length an archive claims for an entry only sizes the memory: whatever the claim, the
// content is the same, and a false claim leaves no spare room with it. Read from memory and
// from a file (in chunks), whole and cut short.
TEST(ZlibDecompress, ClaimedSizeOnlySizesMemory) {
  ByteVector content(700000);
  std::uint32_t state = 7;
  for (auto& b : content) {
    state = state * 1103515245u + 12345u;
    // The top byte of the linear congruential state makes 700000 bytes that deflate can hardly
    // shrink. Seed 7 keeps them the same on every run.
    b = static_cast<std::uint8_t>(state >> 24);  // incompressible: the stream spans many chunks
  }
  const ByteVector whole = forge::Deflate(content);
  const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  testing::TempDir temp;
  const auto exact = static_cast<std::int64_t>(content.size());
  // Both streams go to the same file in turn; the second pass overwrites the first before the file
  // is opened again.
  for (const ByteVector* stream : {&whole, &cut}) {
    forge::WriteFile(temp / "entry", *stream);
    const platform::FileReader file(temp / "entry");
    // Claims from zero to far above the content's length must all give the same bytes and count.
    for (const std::int64_t claim : {std::int64_t{0}, std::int64_t{1}, exact - 1, exact, exact + 1, exact + 100000,
                                     std::int64_t{0x1FFFFFFF}}) {
      for (const bool from_file : {false, true}) {
        ByteView in_memory(*stream);
        RangeStream in_file(file, 0, file.Size());
        MemoryStream dest;
        // The third argument is the claimed length. The ternary only picks which reader feeds the
        // same call.
        const std::int64_t got = DecompressStream(from_file ? static_cast<Stream&>(in_file) : in_memory, dest, claim);
        const std::string where = std::to_string(stream->size()) + " bytes, claim " + std::to_string(claim) +
                                  (from_file ? ", file" : ", memory");
        if (stream == &whole) {
          EXPECT_EQ(dest.Bytes(), content) << where;
        } else {
          ASSERT_GT(got, 0) << where;
          EXPECT_TRUE(std::equal(dest.Bytes().begin(), dest.Bytes().end(), content.begin())) << where;
        }
        EXPECT_EQ(got, dest.Size()) << where;
        // Capacity may be at most twice the size plus 64 KiB. A reservation kept from the
        // 0x1FFFFFFF claim would exceed this by far.
        EXPECT_LE(dest.Bytes().capacity(), 2 * dest.Bytes().size() + (64u << 10)) << where;
      }
    }
  }

  // A false claim changes nothing about a damaged stream either.
  ByteVector bad_checksum = whole;
  bad_checksum.back() ^= 1;
  ByteView source(bad_checksum);
  MemoryStream dest;
  // Even with a huge claim, a damaged stream throws and leaves the destination empty.
  EXPECT_THROW(DecompressStream(source, dest, 0x1FFFFFFF), Error);
  EXPECT_EQ(dest.Size(), 0);
}

// Two leading zero bytes are skipped because inflation starts at the source's position. Output
// goes after the existing "xy", and the destination is rewound to 0.
TEST(ZlibDecompress, StartsAtTheSourcePositionAndKeepsAFailedDestination) {
  ByteVector bytes = {0x00, 0x00};
  const ByteVector abc_stream = forge::Deflate({'a', 'b', 'c'});
  bytes.insert(bytes.end(), abc_stream.begin(), abc_stream.end());
  ByteView source(bytes);
  source.SetPosition(2);
  MemoryStream dest;
  dest.WriteBuffer("xy", 2);
  EXPECT_EQ(DecompressStream(source, dest), 3);
  EXPECT_EQ(dest.Bytes(), (ByteVector{'x', 'y', 'a', 'b', 'c'}));
  EXPECT_EQ(dest.Position(), 0);

  ByteView bad(abc_stream);
  // Starting one byte late, the source lacks the stream's first byte. The throw must leave "xyabc"
  // as it was.
  bad.SetPosition(1);
  dest.SetPosition(dest.Size());
  EXPECT_THROW(DecompressStream(bad, dest), Error);
  EXPECT_EQ(dest.Bytes(), (ByteVector{'x', 'y', 'a', 'b', 'c'}));
}

// A stream cut anywhere gives the same bytes inflated whole and pulled in pieces of any size:
// what zlib holds back for want of room comes out after the input's end too (a table fuzz
// finding: 10,006 bytes in pieces against 10,014 whole).
TEST(ZlibInflateReader, ACutStreamGivesWhatInflatingItWholeGives) {
  // About 6000 bytes of repetitive text keep the stream short enough to cut at every byte position
  // in reasonable time.
  ByteVector content = forge::ToBytes("TEX");
  for (int k = 0; content.size() < 6000; ++k) {
    const std::string line = "line " + std::to_string(k % 17) + " of the dialogue, again and again; ";
    content.insert(content.end(), line.begin(), line.end());
  }
  const ByteVector stream = forge::Deflate(content);
  // Cuts run from 2 to one byte short of the end. Every prefix lacks at least the last checksum
  // byte, so none may report complete.
  for (std::size_t cut = 2; cut < stream.size(); ++cut) {
    ByteView cut_stream{std::span(stream).first(cut)};
    MemoryStream whole;
    // Inflating each cut in one call gives the reference bytes that the piecewise reads must
    // equal.
    const InflateOutcome outcome = InflateUpTo(cut_stream, whole, 0, INT64_MAX);
    ASSERT_FALSE(outcome.complete) << cut;
    // Read buffers of 1, 7 and 5003 bytes exercise output held back when the caller's room runs
    // out.
    for (const std::size_t piece_size : {1u, 7u, 5003u}) {
      ByteView source{std::span(stream).first(cut)};
      InflateReader reader(source);
      ByteVector pieces;
      std::vector<std::uint8_t> piece(piece_size);
      // Read returns 0 only when nothing more can come. Output still pending after the input ends
      // must be delivered before that.
      for (std::size_t got; (got = reader.Read(piece)) != 0;) {
        pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
      }
      EXPECT_FALSE(reader.Complete()) << cut;
      ASSERT_EQ(pieces, whole.Bytes()) << "cut at " << cut << ", pieces of " << piece_size;
    }
  }
}

// The sizes include a single byte and sizes past 64 KiB. (state >> 16) % 7 keeps every byte in 0
// to 6, so the content compresses.
TEST(ZlibRoundTrip, ContentSurvives) {
  for (std::size_t size : {1u, 255u, 65536u, 300001u}) {
    ByteVector content(size);
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (auto& b : content) {
      state = state * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>((state >> 16) % 7);
    }
    ByteView packed_source(content);
    MemoryStream packed;
    CompressStream(packed_source, packed);
    // CompressStream leaves the packed stream at its end, so it is rewound before it is read back.
    packed.SetPosition(0);
    MemoryStream unpacked;
    EXPECT_EQ(DecompressStream(packed, unpacked), static_cast<std::int64_t>(size));
    EXPECT_EQ(unpacked.Bytes(), content) << size;
  }
}

}  // namespace
}  // namespace zarc
