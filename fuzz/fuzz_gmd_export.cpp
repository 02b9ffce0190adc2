// Fuzz target: GMD message files turned into their text form.
#include <cstdint>
#include <cstdlib>

#include "core/error.h"
#include "core/gmd.h"
#include "core/stream.h"

using namespace zarc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteView gmd({data, size});
  try {
    const TMessageText text = BuildMessageText(gmd);
    // Messages past the end of the data cost lines on disk, never memory.
    if (text.text.size() > 3 + 6 * size) std::abort();
    WriteMessageText("/dev/null", text);
  } catch (const TError&) {
  }
  return 0;
}
