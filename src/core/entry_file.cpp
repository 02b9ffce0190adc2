// Entry files by magic.
#include "entry_file.h"

#include "gmd.h"
#include "messages.h"
#include "stream_helper.h"

namespace zarc {

EntryKind ClassifyContent(Stream& content) {
  TFileLoader loader(content);
  content.SetPosition(0);
  EntryKind kind;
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

std::string EntryFileName(const std::string& path, const EntryKind& kind) {
  return kind.IsGmd ? path + ".txt" : path + "." + kind.Extension;
}

void ExportFile(MemoryStream& content, const std::string& path, Console& console) {
  const EntryKind kind = ClassifyContent(content);
  const std::string file_name = EntryFileName(path, kind);
  console.WriteLine(std::string(msg::kExporting) + file_name);
  if (kind.IsGmd) {
    ExportGMD(content, file_name);
  } else {
    content.SaveToFile(file_name);
  }
}

std::int32_t ImportFile(Stream& source, MemoryStream& target, const std::string& path, Console& console) {
  const EntryKind kind = ClassifyContent(source);
  const std::string file_name = EntryFileName(path, kind);
  if (!platform::FileExists(file_name)) {
    target.CopyFrom(source, 0);
    return static_cast<std::int32_t>(target.Size());
  }
  console.WriteLine(std::string(msg::kImporting) + file_name);
  return LoadEntryFile(kind, source, target, file_name);
}

std::int32_t LoadEntryFile(const EntryKind& kind, Stream& source, MemoryStream& target, const std::string& file_name) {
  if (kind.IsGmd) return ImportGMD(source, target, file_name);
  target.LoadFromFile(file_name);
  return static_cast<std::int32_t>(target.Size());
}

}  // namespace zarc
