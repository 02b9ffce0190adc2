// The archives' Blowfish: the published cipher with each 32-bit word byte-swapped around it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arc_cipher.h"

namespace zarc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each two hex digits become one byte; a trailing odd digit is ignored.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The archives hand each word to the cipher little-endian.
Bytes SwapWords(Bytes bytes) {
  // Reverses every 4-byte group: 01 23 45 67 becomes 67 45 23 01. A tail of one to three bytes is
  // left as it is.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::swap(bytes[at], bytes[at + 3]);
    std::swap(bytes[at + 1], bytes[at + 2]);
  }
  return bytes;
}

// Published Blowfish vectors (key, plain block, cipher block), as big-endian blocks.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};
// Each row gives the key, the plain block and the cipher block, in that order.
constexpr Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
};

// Encrypt and Decrypt work in place, so the same buffer makes the round trip back to the plain
// block.
TEST(ArcCipher, PublishedVectorsWithTheWordsSwapped) {
  for (const Vector& v : kVectors) {
    const ArcCipher cipher(FromHex(v.key));
    Bytes block = SwapWords(FromHex(v.plain));
    cipher.Encrypt(block);
    EXPECT_EQ(block, SwapWords(FromHex(v.cipher))) << v.key;
    cipher.Decrypt(block);
    EXPECT_EQ(block, SwapWords(FromHex(v.plain))) << v.key;
  }
}

// Equal blocks encrypting to equal output shows that no block depends on the one before it; the
// 5-byte tail must come through unchanged.
TEST(ArcCipher, BlocksAreIndependentAndAShortTailStaysAsItIs) {
  const ArcCipher cipher(FromHex("0123456789ABCDEF"));
  Bytes one = SwapWords(FromHex("1111111111111111"));
  Bytes run = one;
  run.insert(run.end(), one.begin(), one.end());
  run.insert(run.end(), {1, 2, 3, 4, 5});
  cipher.Encrypt(run);
  cipher.Encrypt(one);
  EXPECT_EQ(Bytes(run.begin(), run.begin() + 8), one);
  EXPECT_EQ(Bytes(run.begin() + 8, run.begin() + 16), one);
  EXPECT_EQ(Bytes(run.begin() + 16, run.end()), (Bytes{1, 2, 3, 4, 5}));
}

// A given key adds exactly one entry, at the front. Each key's origin text must not contain the
// key's bytes, and every key's length must stay within the allowed bounds.
TEST(ArcCipher, KeysToTryPutTheGivenKeyFirstAndNeverShowAKey) {
  const std::vector<ArcKey> keys = ArcKeysToTry(std::string("my-own-key"));
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, Bytes({'m', 'y', '-', 'o', 'w', 'n', '-', 'k', 'e', 'y'}));
  EXPECT_EQ(ArcKeysToTry(std::nullopt).size(), keys.size() - 1);
  for (const ArcKey& key : keys) {
    EXPECT_EQ(key.origin.find(std::string(key.key.begin(), key.key.end())), std::string::npos) << key.origin;
    EXPECT_GE(key.key.size(), kShortestArcKey);
    EXPECT_LE(key.key.size(), kLongestArcKey);
  }
}

}  // namespace
}  // namespace zarc
