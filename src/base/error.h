// The one error type of the tool: a message text that the dispatcher prints after "ERROR: ".
#pragma once

#include <stdexcept>
#include <string>

namespace zarc {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zarc
