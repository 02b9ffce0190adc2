// Fuzz target: message texts read back and merged into a stored GMD (ImportGmdLines).
//
// Input: a 16-bit little-endian length n, n bytes of text, then the stored GMD.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "error.h"
#include "platform.h"
#include "gmd.h"
#include "stream.h"
#include "text_convert.h"

using namespace zarc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarc::platform::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t text_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  const std::vector<std::uint8_t> text(data + 2, data + 2 + text_size);
  const MemorySource source({data + 2 + text_size, size - 2 - text_size});
  try {
    MessageLines lines(text, platform::DecodeAnsi);
    // A line holds at least one byte of the text or ends at one.
    std::size_t count = 0;
    while (lines.Next()) ++count;
    if (count > text_size) std::abort();
  } catch (const Error&) {
  }
  MemoryStream target;
  try {
    MessageLines lines(text, platform::DecodeAnsi);
    const std::int32_t written = ImportGmdLines(source, target, lines, "messages.txt");
    if (written != target.Size()) std::abort();
  } catch (const Error&) {
  }
  return 0;
}
