// Fuzz target: message text files read back and merged into a stored GMD (ImportGMD).
//
// Input: a 16-bit little-endian length n, n bytes of text file, then the stored GMD.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "error.h"
#include "platform.h"
#include "gmd.h"
#include "stream.h"
#include "fuzz_support.h"

using namespace zarc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarc::platform::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t text_size = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  const std::string path = fuzz::ScratchPath("messages.txt");
  fuzz::WriteScratchFile(path, data + 2, text_size);
  const MemorySource source({data + 2 + text_size, size - 2 - text_size});
  try {
    const std::vector<std::string> lines = LoadMessageText(path);
    // A line holds at least one byte of the file or ends at one.
    if (lines.size() > text_size) std::abort();
  } catch (const Error&) {
  }
  MemoryStream target;
  try {
    const std::int32_t written = ImportGMD(source, target, path);
    if (written != target.Size()) std::abort();
  } catch (const Error&) {
  }
  return 0;
}
