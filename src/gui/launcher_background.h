// The launcher window's background picture, a JPEG built into the program.
#pragma once

#include <cstddef>

namespace zarc::gui {

extern const unsigned char kLauncherBackground[];
extern const std::size_t kLauncherBackgroundSize;

}  // namespace zarc::gui
