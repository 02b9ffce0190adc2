// Path building for entry files and the line-break tag of message texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarc {

// Everything up to and including the last path delimiter; empty when there is none.
std::string_view DirectoryPart(std::string_view path);
// Everything after the last path delimiter.
std::string_view FileNamePart(std::string_view path);

// Creates base and base/part1../part4 (empty parts skipped) with every missing parent and
// returns the joined path, ending in a delimiter. Delimiters are written the system's way.
// Export makes an entry's folders with it: MakePath(folder, DirectoryPart(name)).
std::string MakePath(std::string_view base, std::string_view part1 = {}, std::string_view part2 = {},
                     std::string_view part3 = {}, std::string_view part4 = {});

enum class PathUse { kExport, kImport };

// The path of an entry's file without its extension: the folder, one delimiter, the name.
// Export writes the folder and the name's directory part the system's way, as MakePath
// creates them; import looks the file up under the folder and the name as they are given
// (on POSIX the same path: every delimiter is written '/').
std::string EntryPath(std::string_view folder, std::string_view name, PathUse use);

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

// Line breaks of a message as tags: LF becomes "</n>", CR is dropped.
std::string TagLineBreaks(std::string_view text);
// Tags back to CR LF when the text holds any; otherwise the same as TagLineBreaks.
std::string SwapLineBreakTag(std::string_view text);

inline constexpr std::string_view kLineBreakTag = "</n>";

}  // namespace zarc
