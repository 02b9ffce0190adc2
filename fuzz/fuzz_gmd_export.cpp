// Fuzz target: GMD message files of every layout turned into their text form.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "error.h"
#include "platform.h"
#include "gmd.h"
#include "message_text_file.h"
#include "stream.h"

using namespace zarc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarc::platform::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource gmd({data, size});
  try {
    GmdText text = BuildMessageText(gmd);
    // A layout whose sizes are checked holds every counted string: no line is made up.
    const std::optional<GmdLayout> layout = DetectGmdLayout({data, size});
    if (layout.has_value() != text.layout_understood) std::abort();
    if (layout && layout->checked && text.trailing_empty_lines != 0) std::abort();
    // Messages past the end of the data cost lines on disk, never memory.
    if (text.text.size() > 3 + 6 * size) std::abort();
    // Billions of empty lines would take the fuzzer's time, not test more.
    text.trailing_empty_lines = std::min<std::int64_t>(text.trailing_empty_lines, 100000);
    WriteMessageText("/dev/null", text);
  } catch (const Error&) {
  }
  return 0;
}
