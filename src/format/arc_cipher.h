// The Blowfish cipher of encrypted (ARCC) archives, and the keys their games use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarc {

inline constexpr std::size_t kCipherBlock = 8;

// Blowfish in ECB mode as the games use it: each 32-bit word of a block is byte-swapped before
// and after the cipher. Only whole blocks are changed; a shorter tail is left as it is.
class ArcCipher {
 public:
  explicit ArcCipher(std::span<const std::uint8_t> key);
  ~ArcCipher();
  ArcCipher(const ArcCipher&) = delete;
  ArcCipher& operator=(const ArcCipher&) = delete;

  void Decrypt(std::span<std::uint8_t> bytes) const;
  void Encrypt(std::span<std::uint8_t> bytes) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A key and what the user is told of it (never the key itself).
struct ArcKey {
  std::string origin;
  std::vector<std::uint8_t> key;
};

// Blowfish keys are 4 to 56 bytes long.
inline constexpr std::size_t kShortestArcKey = 4;
inline constexpr std::size_t kLongestArcKey = 56;

// The environment variable that gives a key no game of the table uses.
inline constexpr std::string_view kArcKeyVariable = "ZARC_ARC_KEY";

// The keys to try on an archive, in order: the one from the environment, when given, then
// those of the games known to encrypt their archives.
std::vector<ArcKey> ArcKeysToTry(const std::optional<std::string>& key_from_environment);

}  // namespace zarc
