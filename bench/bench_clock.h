// The benchmark's wall clock, in milliseconds.
#pragma once

#include <chrono>

namespace zarc::bench {

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace zarc::bench
