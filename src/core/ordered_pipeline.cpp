// Thread count of the ordered pipeline.
#include "ordered_pipeline.h"

#include <cstdlib>
#include <string>

namespace zarc {

unsigned PipelineThreads() {
  if (const char* forced = std::getenv("ZARC_THREADS"); forced != nullptr && *forced != '\0') {
    try {
      const long value = std::stol(forced);
      if (value >= 1 && value <= 256) return static_cast<unsigned>(value);
    } catch (const std::exception&) {
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

}  // namespace zarc
