// The shipped sample archive is exactly what the generator makes.
#include "sample_archive.h"

#include <gtest/gtest.h>

namespace zarc {
namespace {

TEST(SampleArchive, ShippedFileMatchesTheGenerator) {
  EXPECT_EQ(forge::ReadFile(std::string(ZARC_SOURCE_DIR) + "/samples/sample.arc"), forge::BuildSampleArchive())
      << "run: make_sample samples/sample.arc";
}

}  // namespace
}  // namespace zarc
