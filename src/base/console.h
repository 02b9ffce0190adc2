// Where the tool's lines go. The operations write through it, so that tests and the launcher
// window can watch them; the platform layer provides standard output.
#pragma once

#include <string_view>

namespace zarc {

class Console {
 public:
  virtual ~Console() = default;
  // Writes text (UTF-8) as one whole line.
  virtual void WriteLine(std::string_view text) = 0;
};

}  // namespace zarc
