// The unit tests' program: the process set up as the tool's own, then every test.
#include <gtest/gtest.h>

#include "platform.h"

int main(int argc, char** argv) {
  zarc::platform::InitializeProcess();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
