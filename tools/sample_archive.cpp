// Content of the sample archive: invented messages and binary blobs, no game data.
#include "sample_archive.h"

namespace zarc::forge {

namespace {

// Deterministic filler that compresses like real data: repeated structures with noise.
ByteVector Blob(std::string_view magic, std::size_t size, std::uint32_t seed) {
  // The magic counts toward size, so a 6000-byte blob holds 4 magic bytes and 5996 filler bytes; a
  // magic longer than size is returned alone.
  ByteVector out = ToBytes(magic);
  std::uint32_t state = seed;
  while (out.size() < size) {
    // A 32-bit linear congruential step that wraps modulo 2^32; the top byte, taken next, varies
    // more than the low bits.
    state = state * 1664525u + 1013904223u;
    const std::uint8_t noise = static_cast<std::uint8_t>(state >> 24);
    // Bytes 0 to 11 of each 16-byte row hold the row number (cut to 8 bits) and bytes 12 to 15
    // hold noise, so at out.size() 20 the byte is 1, and at 28 it is noise.
    out.push_back(out.size() % 16 < 12 ? static_cast<std::uint8_t>(out.size() / 16) : noise);
  }
  return out;
}

}  // namespace

ByteVector BuildSampleArchive() {
  GmdSpec menu;
  menu.name = "menu_eng";
  menu.messages = {
      "New Game",
      "Continue",
      "Options",
      "Line one\r\nLine two",
      "Top\nBottom",
      "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu \xE2\x80\x94 \xC2\xA1Ol\xC3\xA9!",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xBB\xE3\x83\xBC\xE3\x82\xB8",
      "",
      "Quit",
  };

  GmdSpec talk;
  talk.name = "npc_talk_st101";
  talk.record_count = 3;
  talk.record_data_size = 24;
  talk.messages = {
      "Welcome, traveller.",
      "The bridge is out.\r\nTake the mountain path.",
      "Gr\xC3\xBC\xC3\x9F" "e aus dem Dorf!",
      "\xF0\x9F\x97\xBA Map updated.",
  };

  // No messages are set, so the archive carries a message file with zero messages.
  GmdSpec empty;
  empty.name = "unused";

  std::vector<ArcEntrySpec> entries = {
      Entry("ui\\message\\menu_eng", BuildGmd(menu), 0x242BB29A),
      Entry("stage\\st101\\npc_talk", BuildGmd(talk), 0x242BB29A),
      Entry("ui\\tex\\title_logo", Blob(std::string_view("TEX\0", 4), 6000, 1), 0x241F5DEB),
      Entry("model\\pl0000\\pl0000", Blob(std::string_view("MOD\0", 4), 9000, 2), 0x58A15856),
      Entry("sound\\se_common", Blob("SRQR", 3000, 3), 0x2358E1A),
      Entry("effect\\ef_fire", Blob(std::string_view("EFL\0", 4), 2000, 4), 0x294488A8),
      Entry("message\\unused", BuildGmd(empty), 0x242BB29A),
  };
  ArcLayout layout;
  // Entry data starts at 0x8000, as in the big-entry archives.
  layout.data_start = 0x8000;
  return BuildArc(entries, layout);
}

}  // namespace zarc::forge
