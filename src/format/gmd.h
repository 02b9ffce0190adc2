// GMD message files and their editable text form (UTF-8 with BOM, one message per CR LF line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "byte_source.h"
#include "stream.h"

namespace zarc {

inline constexpr std::int32_t kGmdMagic = 0x00444D47;           // "GMD\0"
inline constexpr std::int32_t kGmdMagicBigEndian = 0x474D4400;  // "\0DMG", read little-endian

// How the text of a GMD ends each message's line.
inline constexpr std::string_view kMessageLineEnd = "\r\n";

// What lies between a GMD's name and its label block.
enum class GmdLabelEntries {
  kWide,    // 32-byte entries, 256 x 8 bytes of buckets (64-bit builds)
  kNarrow,  // 20-byte entries, 256 x 4 bytes of buckets (32-bit builds)
  kShort,   // 8-byte entries, no buckets
  kNone,    // nothing
};

// A GMD's layout as its bytes tell it.
struct GmdLayout {
  TByteOrder byte_order = TByteOrder::boLittleEndian;
  std::int32_t version = 0;
  std::size_t header_size = 40;  // 32 for version 0x010101, which lacks the eight zero bytes
  GmdLabelEntries label_entries = GmdLabelEntries::kWide;
  // False: read as the 64-bit layout always was, its sizes taken on trust. True: the sizes
  // add up to the file's size and the string block holds every counted string.
  bool checked = false;
  int key_pair = -1;  // the XOR key pair of the string block; -1 when it is plain

  bool operator==(const GmdLayout&) const = default;
};

// The layout of the GMD in gmd, or nothing when it is a layout whose strings cannot be found
// for sure (reading it some other way would shift every message). Throws "Stream read error"
// for a header cut short.
std::optional<GmdLayout> DetectGmdLayout(std::span<const std::uint8_t> gmd);

// The text file of a GMD. Messages counted past the end of the data are empty lines, kept as
// a count so that a hostile count costs no memory.
struct GmdText {
  std::string text;
  std::int64_t trailing_empty_lines = 0;
  // False for a GMD whose layout is not understood: no text, and no file is written for it.
  bool layout_understood = true;
};

// Reads the messages of the GMD in entry. Throws the encoding error for a message that is not
// UTF-8 and "Stream read error" for a header cut short.
GmdText BuildMessageText(const ByteSource& entry);

// The lines of a message text, handed out one at a time: a text of millions of empty lines
// costs its bytes, not a string for each line. A byte order mark picks UTF-8, UTF-16 LE or BE;
// without one the text is UTF-8 where it is valid UTF-8, otherwise in the ANSI code page that
// decode_ansi reads. CR LF, CR and LF end lines; a NUL ends the text. The whole text is decoded
// (and a UTF-8 text checked) here, so its errors come before any line: the encoding error for a
// UTF-8 text that is not UTF-8.
class MessageLines {
 public:
  using AnsiDecoder = std::string (*)(std::span<const std::uint8_t>);
  MessageLines(std::vector<std::uint8_t> bytes, AnsiDecoder decode_ansi);
  MessageLines(const MessageLines&) = delete;
  MessageLines& operator=(const MessageLines&) = delete;

  // True when the text came from UTF-16: a lone surrogate in it must be encoded again.
  bool FromUtf16() const { return from_utf16_; }
  // The text's bytes: the most its lines and their zero bytes take, with one more.
  std::size_t TextSize() const { return text_.size(); }
  // The next line, or nothing after the last one.
  std::optional<std::string_view> Next();

 private:
  std::vector<std::uint8_t> bytes_;
  std::string decoded_;
  std::string_view text_;
  std::size_t at_ = 0;
  bool from_utf16_ = false;
};

// Rebuilds the GMD in source with the messages of lines into the empty target: everything
// before the string block is copied, each line's tags become CR LF, the strings are encrypted
// again with the source's key pair, and the string block size field (offset 32, or 24 in
// version 0x010101) is set in the GMD's byte order. Returns the target's size. text_name
// names the text in errors: "List index out of bounds (i)" when it has only i lines for more
// messages, "<text_name> has N lines for M messages" when a line past the last message is not
// empty, and "The message file's layout is not understood: <text_name>".
std::int32_t ImportGmdLines(const ByteSource& source, MemoryStream& target, MessageLines& lines,
                            std::string_view text_name);

}  // namespace zarc
