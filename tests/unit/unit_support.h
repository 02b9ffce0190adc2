// Shared pieces of the unit tests: a console that records lines, a temporary folder.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zarc::testing {

class TCaptureConsole final : public platform::TConsole {
 public:
  void WriteLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// A fresh folder, removed with everything in it when the object goes.
class TTempDir {
 public:
  TTempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("zarc-unit-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zarc::testing
