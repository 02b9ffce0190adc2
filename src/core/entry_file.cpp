// Entry files by magic.
#include "core/entry_file.h"

#include "core/gmd.h"
#include "core/messages.h"
#include "core/stream_helper.h"

namespace zarc {

TEntryKind ClassifyContent(TStream& content) {
  TFileLoader loader(content);
  content.SetPosition(0);
  TEntryKind kind;
  std::string file_magic;
  loader.GetUTF8String(0, file_magic, 3);
  std::int32_t magic = 0;
  loader.GetInt32(0, magic);
  kind.IsGmd = magic == kGmdMagic;
  for (char& c : file_magic) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  kind.Extension = std::move(file_magic);
  return kind;
}

std::string EntryFileName(const std::string& path, const TEntryKind& kind) {
  return kind.IsGmd ? path + ".txt" : path + "." + kind.Extension;
}

void ExportFile(TMemoryStream& content, const std::string& path, platform::TConsole& console) {
  const TEntryKind kind = ClassifyContent(content);
  const std::string file_name = EntryFileName(path, kind);
  console.WriteLine(std::string(msg::kExporting) + file_name);
  if (kind.IsGmd) {
    ExportGMD(content, file_name);
  } else {
    content.SaveToFile(file_name);
  }
}

std::int32_t ImportFile(TStream& source, TMemoryStream& target, const std::string& path, platform::TConsole& console) {
  const TEntryKind kind = ClassifyContent(source);
  const std::string file_name = EntryFileName(path, kind);
  if (!platform::FileExists(file_name)) {
    target.CopyFrom(source, 0);
    return static_cast<std::int32_t>(target.Size());
  }
  console.WriteLine(std::string(msg::kImporting) + file_name);
  return LoadEntryFile(kind, source, target, file_name);
}

std::int32_t LoadEntryFile(const TEntryKind& kind, TStream& source, TMemoryStream& target, const std::string& file_name) {
  if (kind.IsGmd) return ImportGMD(source, target, file_name);
  target.LoadFromFile(file_name);
  return static_cast<std::int32_t>(target.Size());
}

}  // namespace zarc
