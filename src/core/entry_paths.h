// Paths of entry files: a path's parts, the folders export makes, an entry's file path.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace zarc
