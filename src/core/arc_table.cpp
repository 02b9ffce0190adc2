// Reading the ARC header and entry table.
#include "core/arc_table.h"

#include <cstring>
#include <string>

#include "core/error.h"
#include "core/messages.h"
#include "core/stream_helper.h"
#include "platform/text_convert.h"

namespace zarc {

namespace {

// Names are zero-terminated strings that may run past their 64-byte field, up to the next
// zero byte of the file. Consecutive names often end at the same zero byte (a table with no
// zero bytes), so the last scan is remembered: a later name ending there is well-formed
// exactly when it starts on a character boundary. That keeps hostile tables linear.
class TNameReader {
 public:
  explicit TNameReader(std::span<const std::uint8_t> file) : file_(file) {}

  std::string_view Read(std::int64_t at) {
    const auto size = static_cast<std::int64_t>(file_.size());
    if (at < 0 || at >= size) return {};
    const auto p = static_cast<std::size_t>(at);
    const char* base = reinterpret_cast<const char*>(file_.data());
    if (p >= scan_start_ && p < scan_end_) {
      if ((file_[p] & 0xC0) == 0x80) throw TError(std::string(msg::kNoMapping));
      return {base + p, scan_end_ - p};
    }
    const void* zero = std::memchr(file_.data() + p, 0, file_.size() - p);
    const std::size_t end = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - file_.data())
                                 : file_.size();
    if (!platform::IsWellFormedUtf8(file_.subspan(p, end - p))) throw TError(std::string(msg::kNoMapping));
    scan_start_ = p;
    scan_end_ = end;
    return {base + p, end - p};
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t scan_start_ = 0;
  std::size_t scan_end_ = 0;
};

}  // namespace

std::optional<std::vector<TZFiles>> ReadArcTable(TMemoryStream& archive, platform::TConsole& console) {
  TFileLoader loader(archive);
  std::int32_t magic = 0;
  std::int16_t version = 0;
  loader.ReadInt32(magic);
  loader.ReadInt16(version);
  if (magic != kArcMagic || version != kArcVersion) return std::nullopt;

  std::int16_t count = 0;
  loader.ReadInt16(count);
  console.WriteLine(std::string(msg::kFileCount) + std::to_string(count));
  console.WriteLine("");
  if (count < 0) throw TError(std::string(msg::kRangeCheck));

  std::vector<TZFiles> files(static_cast<std::size_t>(count));
  TNameReader names(archive.Contiguous());
  for (TZFiles& file : files) {
    const std::int64_t p = archive.Position();
    file.Name = names.Read(p);
    archive.SetPosition(p + kEntryZSizeField);
    loader.ReadInt32(file.ZSize);
    archive.Seek(4);
    loader.ReadInt32(file.Offset);
  }
  return files;
}

TByteView EntryData(const TMemoryStream& archive, const TZFiles& file) {
  const auto bytes = archive.Contiguous();
  if (file.ZSize <= 0) return TByteView(bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (file.Offset < 0 || file.Offset > size || file.ZSize > size - file.Offset) {
    throw TError(std::string(msg::kStreamRead));
  }
  return TByteView(bytes.subspan(static_cast<std::size_t>(file.Offset), static_cast<std::size_t>(file.ZSize)));
}

}  // namespace zarc
