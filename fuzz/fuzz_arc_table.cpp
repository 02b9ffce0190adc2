// Fuzz target: the archive opening sequence and entry table.
#include <cstdint>
#include <cstdlib>

#include "arc_table.h"
#include "error.h"
#include "platform.h"
#include "fuzz_support.h"
#include "text_convert.h"

using namespace zarc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarc::platform::InitializeProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource archive({data, size});
  fuzz::SinkConsole console;
  try {
    const auto table = ReadArcTable(archive, console);
    if (!table) return 0;
    const auto* head_begin = reinterpret_cast<const char*>(table->head.data());
    const auto* head_end = head_begin + table->head.size();
    for (const TZFiles& file : table->files) {
      // Every name lies in the head and is well-formed, whatever the table claimed.
      if (file.Name.data() < head_begin || file.Name.data() + file.Name.size() > head_end) std::abort();
      if (!platform::IsWellFormedUtf8(platform::AsBytes(file.Name))) std::abort();
      try {
        RangeStream entry = EntryData(archive, file);
        std::uint8_t first[16];
        entry.Read(first, sizeof first);
        entry.SetPosition(entry.Size() - 1);
        entry.Read(first, 1);
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
