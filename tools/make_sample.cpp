// Writes the sample archive that the project ships: a few message files in sub-folders and
// binary entries with different magics. Same bytes on every run.
#include <cstdio>
#include <exception>
#include <string>

#include "archive_forge.h"
#include "sample_archive.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample <output.arc>\n");
    return 2;
  }
  try {
    zarc::forge::WriteFile(argv[1], zarc::forge::BuildSampleArchive());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    return 1;
  }
  return 0;
}
