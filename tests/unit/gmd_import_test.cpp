// Message text files back into GMD: reading every encoding and line end, rebuilding.
#include <gtest/gtest.h>

#include "archive_forge.h"
#include "error.h"
#include "gmd.h"
#include "message_text_file.h"
#include "unit_support.h"

namespace zarc {
namespace {

using forge::ByteVector;

// The bytes go through a real scratch file, so reading the file is exercised as well as decoding.
std::vector<std::string> LoadBytes(const ByteVector& bytes) {
  testing::TempDir temp;
  forge::WriteFile(temp / "m.txt", bytes);
  return LoadMessageText(temp / "m.txt");
}

// Writes a byte order mark (FE FF for big-endian, FF FE for little-endian), then each code unit's
// two bytes in that order. For example, u"a" little-endian gives FF FE 61 00.
ByteVector Utf16(std::u16string_view text, bool big_endian) {
  ByteVector out = big_endian ? ByteVector{0xFE, 0xFF} : ByteVector{0xFF, 0xFE};
  for (char16_t unit : text) {
    const auto hi = static_cast<std::uint8_t>(unit >> 8), lo = static_cast<std::uint8_t>(unit);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}

TEST(MessageText, EncodingsAndLineEnds) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    ByteVector bytes;
    Lines lines;
  } cases[] = {
      {"utf-8 with mark", forge::ToBytes("\xEF\xBB\xBF" "a\r\n\xC3\xA9\r\n"), {"a", "\xC3\xA9"}},
      {"no final line end", forge::ToBytes("\xEF\xBB\xBF" "a\r\nb"), {"a", "b"}},
      {"lone CR and LF", forge::ToBytes("\xEF\xBB\xBF" "a\rb\nc"), {"a", "b", "c"}},
      {"LF CR is two ends", forge::ToBytes("\xEF\xBB\xBF" "a\n\rb"), {"a", "", "b"}},
      {"empty lines kept", forge::ToBytes("\xEF\xBB\xBF\r\n\r\nx\r\n"), {"", "", "x"}},
      {"mark alone", forge::ToBytes("\xEF\xBB\xBF"), {}},
      {"empty file", {}, {}},
      {"NUL ends the text", forge::ToBytes(std::string_view("\xEF\xBB\xBF" "a\r\nb\0c\r\nd", 12)), {"a", "b"}},
      {"utf-16 LE", Utf16(u"h\u00E9\r\nx", false), {"h\xC3\xA9", "x"}},
      {"utf-16 BE", Utf16(u"\u65E5\n\u672C", true), {"\xE6\x97\xA5", "\xE6\x9C\xAC"}},
      {"no mark: windows-1252", forge::ToBytes("caf\xE9\r\n\x80"), {"caf\xC3\xA9", "\xE2\x82\xAC"}},
      // Without a mark, a text that is valid UTF-8 is UTF-8; any other is Windows-1252.
      {"no mark: utf-8", forge::ToBytes("tr\xC3\xA8s\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n\xD0\x94\xF0\x9F\x98\x80"),
       {"tr\xC3\xA8s", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xD0\x94\xF0\x9F\x98\x80"}},
      {"no mark: utf-8 and one 1252 byte", forge::ToBytes("\xC3\xA9\r\ncaf\xE9"), {"\xC3\x83\xC2\xA9", "caf\xC3\xA9"}},
      {"no mark: a sequence cut at the end", forge::ToBytes("ok \xE6\x97"), {"ok \xC3\xA6\xE2\x80\x94"}},
      {"no mark: an encoded surrogate", forge::ToBytes("\xED\xA0\x80"), {"\xC3\xAD\xC2\xA0\xE2\x82\xAC"}},
  };
  // LF followed by CR is two line ends, a NUL ends the text, and without a mark one invalid UTF-8
  // byte anywhere turns the whole text into Windows-1252. That is why a valid "\xC3\xA9" line
  // becomes "\xC3\x83\xC2\xA9".
  for (const auto& c : cases) EXPECT_EQ(LoadBytes(c.bytes), c.lines) << c.name;
}

TEST(MessageText, Failures) {
  try {
    // A marked UTF-8 text with an invalid byte fails; it does not fall back to the code page.
    LoadBytes(forge::ToBytes("\xEF\xBB\xBF" "ok\r\nbad\xFF"));
    ADD_FAILURE() << "decoded";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "No mapping for the Unicode character exists in the target multi-byte code page");
  }
  testing::TempDir temp;
  try {
    LoadMessageText(temp / "missing.txt");
    ADD_FAILURE() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + (temp / "missing.txt") + "\". No such file or directory");
  }
}

// The code page is the caller's: the format layer hands it exactly the texts that are neither
// marked nor UTF-8, whole, and nothing else.
std::vector<ByteVector> ansi_calls;
// Records each call's bytes and returns a marker with its own line end. For "caf\xE9\r\n" (six
// bytes) the lines come out as "<6>" and "x", showing that lines are split after decoding.
std::string RecordingAnsi(std::span<const std::uint8_t> bytes) {
  ansi_calls.emplace_back(bytes.begin(), bytes.end());
  return "<" + std::to_string(bytes.size()) + ">\nx";
}

TEST(MessageText, TheCodePageIsTheCallers) {
  const struct {
    const char* name;
    ByteVector bytes;
    std::vector<std::string> lines;
    bool decoded_as_ansi;
  } cases[] = {
      {"utf-8 with mark", forge::ToBytes("\xEF\xBB\xBF" "a\xFF"), {}, false},
      {"no mark: utf-8", forge::ToBytes("a\r\n\xC3\xA9"), {"a", "\xC3\xA9"}, false},
      {"utf-16 LE", Utf16(u"a", false), {"a"}, false},
      {"no mark: not utf-8", forge::ToBytes("caf\xE9\r\n"), {"<6>", "x"}, true},
  };
  for (const auto& c : cases) {
    ansi_calls.clear();
    std::vector<std::string> lines;
    try {
      // Next returns an empty optional once the lines run out; the decoder is handed to the text
      // at construction.
      MessageLines text(c.bytes, RecordingAnsi);
      while (const auto line = text.Next()) lines.emplace_back(*line);
    } catch (const Error& error) {
      // The marked case throws before any line is produced, and the recorded calls show the code
      // page was never tried.
      EXPECT_EQ(error.Kind(), ErrorKind::kNoMapping) << c.name;
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    // The code page sees the whole input only when the text is neither marked nor UTF-8.
    EXPECT_EQ(ansi_calls, c.decoded_as_ansi ? std::vector<ByteVector>{c.bytes} : std::vector<ByteVector>{}) << c.name;
  }
}

struct ImportResult {
  ByteVector gmd;
  std::int32_t result = 0;
  std::string error;
};

// The returned result is ImportGMD's value, compared below with the size of what it wrote.
ImportResult Import(const ByteVector& stored, const std::string& text) {
  testing::TempDir temp;
  forge::WriteFile(temp / "m.txt", forge::ToBytes(text));
  const MemorySource source(stored);
  MemoryStream target;
  ImportResult r;
  try {
    r.result = ImportGMD(source, target, temp / "m.txt");
  } catch (const Error& error) {
    r.error = error.what();
    // The file's name is the scratch folder's, which each call makes anew.
    const std::string path = temp / "m.txt";
    if (r.error.starts_with(path)) r.error.replace(0, path.size(), "<file>");
  }
  // The output is taken even after a failure.
  r.gmd = target.Bytes();
  return r;
}

TEST(ImportGmd, RebuildsFromLines) {
  forge::GmdSpec gmd_shape;
  gmd_shape.name = "talk";
  gmd_shape.record_count = 2;
  gmd_shape.record_data_size = 7;
  gmd_shape.messages = {"one", "two", "three"};
  const ByteVector stored = forge::BuildGmd(gmd_shape);

  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {"unchanged", "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n", {"one", "two", "three"}},
      {"edited and tagged", "\xEF\xBB\xBFone more</n>line\r\n\xC3\xA9\r\n</n></n>\r\n", {"one more\r\nline", "\xC3\xA9", "\r\n\r\n"}},
      {"empty lines after the last ignored", "\xEF\xBB\xBF" "a\r\nb\r\nc\r\n\r\n\n\r\r\n", {"a", "b", "c"}},
      {"capital N stays", "\xEF\xBB\xBF" "a</N>b\r\n\r\nc", {"a</N>b", "", "c"}},
  };
  // The expected file comes from the same spec with only the messages replaced, so every other
  // field must come through unchanged.
  for (const auto& c : cases) {
    forge::GmdSpec expected_spec = gmd_shape;
    expected_spec.messages = c.messages;
    const ByteVector expected = forge::BuildGmd(expected_spec);
    const ImportResult r = Import(stored, c.text);
    // Lowercase "</n>" becomes CRLF inside a message and "</N>" stays as text. Empty lines after
    // the last message are ignored.
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_EQ(r.gmd, expected) << c.name;
    // The returned value equals the number of bytes written.
    EXPECT_EQ(r.result, static_cast<std::int32_t>(expected.size())) << c.name;
  }
}

TEST(ImportGmd, TooFewLinesAndShortFiles) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = {"a", "b", "c"};
  const ByteVector stored = forge::BuildGmd(gmd_shape);
  // Two lines for three messages fail at index 2, the first message with no line; an empty file
  // fails at index 0.
  EXPECT_EQ(Import(stored, "\xEF\xBB\xBF" "a\r\nb\r\n").error, "List index out of bounds (2)");
  EXPECT_EQ(Import(stored, "").error, "List index out of bounds (0)");

  ByteVector cut = stored;
  cut.resize(30);
  // A source cut to 30 bytes fails as a stream read error, as does one cut after the header.
  EXPECT_EQ(Import(cut, "x").error, "Stream read error");
  ByteVector before_strings = stored;
  before_strings.resize(42);  // header and part of the name
  EXPECT_EQ(Import(before_strings, "x\r\ny\r\nz").error, "Stream read error");
}

// A line past the last message is a message that would otherwise be lost, and a sign that
// every message after a line pressed in two moved down: the file is refused.
TEST(ImportGmd, NonEmptyLinePastTheMessagesStops) {
  forge::GmdSpec gmd_shape;
  gmd_shape.messages = {"a", "b", "c"};
  const ByteVector stored = forge::BuildGmd(gmd_shape);
  forge::GmdSpec none = gmd_shape;
  none.messages = {};
  const struct {
    const char* name;
    ByteVector gmd;
    std::string text;
    std::string error;
  } cases[] = {
      {"one line pressed in two", stored, "\xEF\xBB\xBF" "a\r\nb part\r\none\r\nc\r\n", "<file> has 4 lines for 3 messages"},
      {"a line after empty ones", stored, "\xEF\xBB\xBF" "a\r\nb\r\nc\r\n\r\n\r\nd\r\n\r\n", "<file> has 6 lines for 3 messages"},
      {"blanks are characters", stored, "a\nb\nc\n \n", "<file> has 4 lines for 3 messages"},
      {"no messages", forge::BuildGmd(none), "\xEF\xBB\xBFx", "<file> has 1 line for 0 messages"},
      {"utf-16", stored, std::string("\xFF\xFE" "a\0\n\0b\0\n\0c\0\n\0d\0", 16), "<file> has 4 lines for 3 messages"},
  };
  // Empty lines after a non-empty extra line still count toward the total ("a line after empty
  // ones" has 6), while trailing empty lines do not. A single space is a character, and a count of
  // one uses the singular "line".
  for (const auto& c : cases) {
    const ImportResult r = Import(c.gmd, c.text);
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(ImportGmd, NoStringsGivesTheFrontPartAlone) {
  forge::GmdSpec gmd_shape;
  gmd_shape.name = "empty";
  ByteVector stored = forge::BuildGmd(gmd_shape);
  // One byte past the last string is not carried into the rebuilt file.
  stored.push_back(0x55);  // bytes after the last string are dropped
  const ImportResult r = Import(stored, "\xEF\xBB\xBF\r\n\r\n");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.gmd, forge::BuildGmd(gmd_shape));
  // The returned size counts only the rebuilt bytes, not the dropped trailing one.
  EXPECT_EQ(r.result, 40 + 6);
}

}  // namespace
}  // namespace zarc
