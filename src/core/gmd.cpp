// GMD conversion.
#include "core/gmd.h"

#include <algorithm>
#include <string_view>

#include "core/stream_helper.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "platform/text_convert.h"

namespace zarc {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// The header fields that lead to the string block.
struct TGmdHeader {
  std::int32_t RecordCount = 0;
  std::int32_t StringCount = 0;
  std::int32_t RecordDataSize = 0;
  std::int32_t StringBlockSize = 0;
  std::int32_t NameLength = 0;
};

// Reads the header at offset 20 and leaves the stream at the string block. The sizes are
// summed in 32-bit arithmetic, as the format's own readers do, so they may wrap.
TGmdHeader LocateStringBlock(TStream& gmd) {
  TFileLoader loader(gmd);
  TGmdHeader h;
  gmd.SetPosition(20);
  loader.ReadInt32(h.RecordCount);
  loader.ReadInt32(h.StringCount);
  loader.ReadInt32(h.RecordDataSize);
  loader.ReadInt32(h.StringBlockSize);
  loader.ReadInt32(h.NameLength);
  gmd.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(h.NameLength) + 1u));
  if (h.RecordCount > 0) {
    gmd.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(h.RecordCount) * 32u + 2048u +
                                       static_cast<std::uint32_t>(h.RecordDataSize)));
  }
  return h;
}

}  // namespace

void ExportGMD(TStream& entry, const std::string& text_file_name) {
  TFileLoader loader(entry);
  const TGmdHeader h = LocateStringBlock(entry);

  std::string text(kUtf8Bom);
  std::int64_t left = std::max<std::int32_t>(h.StringCount, 0);
  // Strings past the end of the data read as empty; they are written below without
  // holding them all in memory.
  for (; left > 0 && entry.Position() < entry.Size(); --left) {
    std::string message;
    loader.ReadUTF8String(message);
    text += TagLineBreaks(message);
    text += kLineEnd;
  }

  platform::TFileWriter file(text_file_name);
  file.Write(platform::AsBytes(text));
  if (left > 0) {
    std::string empty_lines;
    for (int i = 0; i < 32768; ++i) empty_lines += kLineEnd;
    for (; left > 0; left -= std::min<std::int64_t>(left, 32768)) {
      file.Write(platform::AsBytes(empty_lines).first(2 * static_cast<std::size_t>(std::min<std::int64_t>(left, 32768))));
    }
  }
  file.Close();
}

}  // namespace zarc
