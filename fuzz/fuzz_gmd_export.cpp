// Fuzz target: GMD message files turned into their text form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/error.h"
#include "core/gmd.h"
#include "core/stream.h"

using namespace zarc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteView gmd({data, size});
  try {
    TMessageText text = BuildMessageText(gmd);
    // Messages past the end of the data cost lines on disk, never memory.
    if (text.text.size() > 3 + 6 * size) std::abort();
    // Billions of empty lines would take the fuzzer's time, not test more.
    text.trailing_empty_lines = std::min<std::int64_t>(text.trailing_empty_lines, 100000);
    WriteMessageText("/dev/null", text);
  } catch (const TError&) {
  }
  return 0;
}
