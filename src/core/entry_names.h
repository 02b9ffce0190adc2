// Entry names judged and shown: names that leave the folder, control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arc_table.h"

namespace zarc {

// True for an entry name that would lead out of the folder it is joined to.
bool EntryNameLeavesFolder(std::string_view name);

// EntryNameLeavesFolder of every name of a table, in table order. Names that run on to the
// same zero byte share their tail, which is looked at once: the time grows with the bytes
// the names cover, not with their total length (megabytes each in a hostile table).
std::vector<bool> NamesLeavingFolder(const std::vector<std::string_view>& names);

// True for a C0 control character or DEL: bytes that rewrite a terminal's lines or forge them.
constexpr bool IsControlCharacter(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The text as the console may show it: every control character written as \xHH.
std::string ShownText(std::string_view text);

// For every name of a table, in table order, whether it holds a control character. Names that
// run on to the same zero byte share their tail, which is looked at once (see NamesLeavingFolder).
std::vector<bool> NamesHoldingControls(const std::vector<std::string_view>& names);

// Names refused before anything is created or read for their entry.
enum class NameCheck : std::uint8_t { kSafe, kLeavesFolder, kHoldsControl };

// For every entry, in table order, whether its name is refused and why.
std::vector<NameCheck> CheckEntryNames(const std::vector<TZFiles>& files);

// Throws the error of a refused name (control characters shown escaped); nothing for kSafe.
void RefuseName(std::string_view name, NameCheck check);

}  // namespace zarc
