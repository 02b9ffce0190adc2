// Thread count of the ordered pipeline.
#include "ordered_pipeline.h"

#include <string>

namespace zarc {

// Example: "8" gives 8; "0", "300" or "abc" give the hardware count, and std::stol takes "12abc"
// as 12. A hardware count of 0 gives 1.
unsigned ThreadsFromSetting(std::string_view setting) {
  if (!setting.empty()) {
    try {
      const long value = std::stol(std::string(setting));
      if (value >= 1 && value <= 256) return static_cast<unsigned>(value);
    } catch (const std::exception&) {
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

}  // namespace zarc
