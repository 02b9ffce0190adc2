// Shared pieces of the fuzz targets: a scratch folder per process and a console that forgets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace zarc::fuzz {

// Lines are kept only for comparing runs; a long run keeps none.
class SinkConsole final : public Console {
 public:
  explicit SinkConsole(bool keep = false) : keep_(keep) {}
  void WriteLine(std::string_view text) override {
    if (keep_) lines.emplace_back(text);
  }
  std::vector<std::string> lines;

 private:
  bool keep_;
};

// A folder of this process under the system's temporary folder, removed at exit.
inline const std::string& ScratchFolder() {
  // Never destroyed, so that the exit handler still finds it.
  static const std::string* folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarc-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return made;
  }();
  return *folder;
}

inline std::string ScratchPath(std::string_view name) { return ScratchFolder() + "/" + std::string(name); }

// Empties a folder of the scratch area (a fuzzed archive may have filled it with anything).
inline void ClearScratch(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

inline void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  platform::WriteWholeFile(path, {data, size});
}

}  // namespace zarc::fuzz
