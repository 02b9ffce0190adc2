// Fuzz target: the archive opening sequence, the layout told from the bytes, the entry table,
// and every entry's data and content read as export and import read them. Aborts where a
// table breaks what OpenArchive and ReadArcTable promise or the ways of reading an entry disagree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arc_table.h"
#include "entry_content.h"
#include "entry_names.h"
#include "error.h"
#include "fuzz_support.h"
#include "messages.h"
#include "operation.h"
#include "platform.h"
#include "unicode.h"

using namespace zarc;

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Content past this is not compared; with the budget it keeps a hostile table of thousands of
// entries, each claiming the whole archive or a zlib bomb, quick.
constexpr std::int64_t kContentLimit = 64 << 10;
constexpr std::int64_t kBudgetPerInput = 1 << 20;
constexpr std::int64_t kCostPerEntry = 16 << 10;

bool IsThreeDsVersion(std::uint16_t version) { return version == 0x10 || version == 0x11 || version == 0x13; }

// The layout is a row of the known ones, and an encrypted archive has its key.
bool IsKnownLayout(const ArcTable& table) {
  const ArcLayout& layout = table.layout;
  const std::uint16_t version = layout.version;
  const bool known_version = version == 4 || version == 7 || version == 8 || version == 9 || IsThreeDsVersion(version);
  const bool known_stride =
      layout.entry_size == 80 || layout.entry_size == 144 || (layout.entry_size == 84 && version == 9);
  const bool encrypted = layout.magic == ArcMagic::kEncryptedArc;
  const bool known_magic = layout.magic == ArcMagic::kArc || layout.magic == ArcMagic::kBigEndianArc || encrypted;
  return known_magic && known_version && known_stride && layout.header_size == (IsThreeDsVersion(version) ? 12 : 8) &&
         encrypted == (table.cipher != nullptr) && encrypted == !layout.key_origin.empty();
}

// Each name starts its entry and ends at a zero byte, at the end of its field outside plain
// version 7, or at the file's end; it is well-formed UTF-8.
bool NamesEndWhereTheyMay(const ArcTable& table, std::int64_t archive_size) {
  const auto* head = table.head.data();
  const std::size_t head_size = table.head.size();
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const auto begin = static_cast<std::size_t>(table.layout.EntryAt(i));
    const std::string_view name = table.files[i].Name;
    if (reinterpret_cast<const std::uint8_t*>(name.data()) != head + begin) return false;
    const std::size_t end = begin + name.size();
    if (end > head_size || !IsWellFormedUtf8(AsBytes(name))) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    const bool at_zero = end < head_size && head[end] == 0;
    const bool at_file_end = end == head_size && static_cast<std::int64_t>(head_size) == archive_size;
    if (table.layout.IsPlainVersion7()) {
      if (!at_zero && !at_file_end) return false;
    } else if (name.size() > static_cast<std::size_t>(table.layout.NameSize()) ||
               (!at_zero && name.size() != static_cast<std::size_t>(table.layout.NameSize()))) {
      return false;
    }
  }
  return true;
}

// The entry's packed bytes as the archive holds them (up to limit), decrypted in one go.
std::vector<std::uint8_t> PackedAtOnce(const ByteSource& archive, const ArcTable& table, const TZFiles& file,
                                       std::int64_t limit) {
  RangeStream range = EntryData(archive, file);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(range.Size(), limit)));
  range.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  if (table.cipher) {
    // Only a tail at the end of the data stays as it is; one at the limit is not compared.
    if (static_cast<std::int64_t>(bytes.size()) < range.Size()) bytes.resize(bytes.size() - bytes.size() % kCipherBlock);
    table.cipher->Decrypt(bytes);
  }
  return bytes;
}

// EntryStream read in odd pieces, then again from an odd place, gives the bytes decrypted in
// one go. Returns the bytes compared.
std::int64_t CheckEntryStream(const ByteSource& archive, const ArcTable& table, const TZFiles& file) {
  std::vector<std::uint8_t> expected = PackedAtOnce(archive, table, file, kContentLimit);
  // A stored entry's content ends before the padding.
  if (file.Stored && static_cast<std::int64_t>(expected.size()) > file.StoredLength) {
    expected.resize(static_cast<std::size_t>(file.StoredLength));
  }
  EntryStream stream(archive, table, file);
  Require(stream.Contiguous().empty() == (table.cipher != nullptr || stream.Size() == 0));
  static constexpr std::int64_t kPieces[] = {1, 7, 9, 8, 4093, 3, 65536};
  std::vector<std::uint8_t> got(expected.size());
  std::size_t filled = 0;
  for (std::size_t k = 0; filled < got.size(); ++k) {
    const std::int64_t want =
        std::min<std::int64_t>(kPieces[k % std::size(kPieces)], static_cast<std::int64_t>(got.size() - filled));
    const std::int64_t read = stream.Read(got.data() + filled, want);
    Require(read == want);
    filled += static_cast<std::size_t>(read);
  }
  Require(got == expected);
  if (expected.size() > 2) {
    const std::size_t from = expected.size() / 2 - 1;
    stream.SetPosition(static_cast<std::int64_t>(from));
    std::uint8_t again[11] = {};
    const auto want = static_cast<std::int64_t>(std::min(sizeof again, expected.size() - from));
    Require(stream.Read(again, want) == want);
    Require(std::equal(again, again + want, expected.begin() + static_cast<std::ptrdiff_t>(from)));
  }
  return static_cast<std::int64_t>(expected.size());
}

struct Content {
  std::vector<std::uint8_t> bytes;
  bool complete = false;
  bool over_limit = false;
  bool failed = false;
};

// As import and export read small content: in one go, up to a limit.
Content ReadUpTo(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  Content content;
  try {
    MemoryStream dest;
    const InflateOutcome outcome = EntryContent(archive, table, i).ReadUpTo(dest, kContentLimit);
    content.bytes = dest.Bytes();
    content.complete = outcome.complete;
    content.over_limit = outcome.over_limit;
    Require(outcome.length == static_cast<std::int64_t>(content.bytes.size()));
  } catch (const Error&) {
    content.failed = true;
  }
  return content;
}

// As large content is read: piece by piece, one byte past the limit at most.
Content ReadInPieces(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  Content content;
  try {
    const EntryContent entry(archive, table, i);
    EntryContent::Reader reader(entry);
    std::uint8_t piece[5003];
    for (;;) {
      const std::size_t room = std::min(sizeof piece, static_cast<std::size_t>(kContentLimit + 1) - content.bytes.size());
      const std::size_t got = reader.Read({piece, room});
      content.bytes.insert(content.bytes.end(), piece, piece + got);
      if (content.bytes.size() > static_cast<std::size_t>(kContentLimit)) {
        content.bytes.resize(static_cast<std::size_t>(kContentLimit));
        content.over_limit = true;
        break;
      }
      if (got < room) break;
    }
    content.complete = !content.over_limit && reader.Complete();
  } catch (const Error&) {
    content.failed = true;
  }
  return content;
}

// Both ways give the same content: the same bytes up to the limit, and where one reaches the
// content's end within it, the other does too. Returns the bytes read.
std::int64_t CheckContent(const ByteSource& archive, const ArcTable& table, std::size_t i) {
  const TZFiles& file = table.files[i];
  const Content whole = ReadUpTo(archive, table, i);
  const Content pieces = ReadInPieces(archive, table, i);
  const bool whole_ends = whole.complete && !whole.over_limit;
  // A stream cut short is damaged: read whole, it fails.
  if (!pieces.failed && !pieces.complete && !pieces.over_limit) Require(whole.failed);
  if (whole_ends || pieces.complete) {
    Require(whole_ends == pieces.complete && !whole.failed && !pieces.failed && whole.bytes == pieces.bytes);
  }
  if (!whole.failed && !pieces.failed) Require(whole.over_limit == pieces.over_limit && whole.bytes == pieces.bytes);
  // Stored content is the packed bytes without the padding.
  if (file.Stored && !whole.failed) {
    Require(whole.complete &&
            static_cast<std::int64_t>(whole.bytes.size()) == std::min<std::int64_t>(file.StoredLength, kContentLimit));
  }
  return static_cast<std::int64_t>(whole.bytes.size() + pieces.bytes.size());
}

bool IsTableError(ErrorKind kind) {
  for (const ErrorKind known : {ErrorKind::kReferenceArchive, ErrorKind::kUnknownArcKey, ErrorKind::kArcKeyLength,
                                ErrorKind::kRangeCheck, ErrorKind::kStreamRead, ErrorKind::kNoMapping}) {
    if (kind == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarc::platform::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource archive({data, size});
  fuzz::SinkConsole console(true);
  std::optional<ArcTable> table;
  try {
    // As the program opens an archive, with an empty announcement.
    table = OpenArchive(archive, "", std::nullopt, console);
  } catch (const Error& error) {
    Require(IsTableError(error.Kind()));
    return 0;
  }
  if (!table) {
    Require(console.lines.size() > 2 && console.lines[2] == msg::kNotValidArc);
    return 0;
  }

  Require(IsKnownLayout(*table));
  std::vector<std::string> lines = {"", ""};
  if (!table->layout.IsPlainVersion7()) lines.push_back(std::string(msg::kLayout) + table->layout.Describe());
  lines.push_back(std::string(msg::kFileCount) + std::to_string(table->files.size()));
  lines.emplace_back();
  Require(console.lines == lines);
  // Header and table were read whole: a file shorter than them is a "Stream read error".
  Require(static_cast<std::int64_t>(table->head.size()) >= table->layout.EntryAt(table->files.size()));
  Require(NamesEndWhereTheyMay(*table, archive.Size()));

  const std::vector<NameCheck> checks = CheckEntryNames(table->files);
  std::int64_t budget = kBudgetPerInput;
  // Entries at the same place with the same coding read the same: each place once.
  std::set<std::tuple<std::int32_t, std::int32_t, bool, std::uint8_t>> seen;
  for (std::size_t i = 0; i < table->files.size(); ++i) {
    const TZFiles& file = table->files[i];
    try {
      RefuseName(file.Name, checks[i]);
      Require(checks[i] == NameCheck::kSafe);
    } catch (const Error&) {
      Require(checks[i] != NameCheck::kSafe);
    }
    Require(file.WindowBits >= 8 && file.WindowBits <= 15);
    if (file.Stored) {
      // The packed size is the content's length, padded to whole blocks when encrypted (an
      // empty entry packs to nothing).
      const std::int64_t length = table->layout.ContentLength(SizeField(*table, i));
      const std::int64_t padded = (length + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
      Require(file.ZSize >= 0 && file.StoredLength == length &&
              (file.ZSize == length || (table->cipher != nullptr && file.ZSize == padded)));
    }
    if (budget <= 0 || !seen.emplace(file.Offset, file.ZSize, file.Stored, file.WindowBits).second) continue;
    // Each reading sets up an inflater and its input buffer: a fixed cost per entry.
    budget -= kCostPerEntry;
    try {
      budget -= CheckEntryStream(archive, *table, file);
    } catch (const Error&) {
      continue;  // outside the archive
    }
    budget -= CheckContent(archive, *table, i);
  }
  return 0;
}
