// ReadPhotoText: a photo's own metadata and then its sidecars, a later
// source winning field by field; the sidecar names and their key for the
// manifest; the text rules the readers share.

#include "imagein/photo_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "imagein/format_table.h"
#include "imagein/photo_text_parts.h"
#include "platform/file_stamp.h"
#include "support/path_util.h"
#include "support/utf8.h"

namespace {

// NUL counts as space, so TidyText also trims trailing NUL bytes.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// The name without its last extension.
std::string StemOf(const char* name) {
  const std::string whole = name;
  const size_t dot = whole.rfind('.');
  // A name with only a leading dot keeps it: ".hidden" stays whole and "a.b.jpg" gives "a.b".
  return dot == std::string::npos || dot == 0 ? whole : whole.substr(0, dot);
}

bool JoinPath(const char* folder, const std::string& name, std::string* out) {
  char path[kPathBufferSize];
  if (!PathJoin(path, sizeof path, kMaxPath, folder, name.c_str())) return false;
  *out = path;
  return true;
}

bool FileIsThere(const std::string& path) {
  struct stat info;
  // Only ENOENT counts as absent. A dangling link, or a path lstat cannot check, counts as there
  // and lets the read that follows report the problem.
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The first of `names` beside the photo that is there, or false.
bool FindSidecar(const char* folder, std::initializer_list<std::string> names, std::string* path) {
  // The first name present wins, even when it then cannot be read; later names are not looked at.
  for (const std::string& name : names) {
    if (JoinPath(folder, name, path) && FileIsThere(*path)) return true;
  }
  return false;
}

// A sidecar's bytes, at most kMaxTextSidecarBytes; a warning when it cannot be read.
bool ReadSidecar(const std::string& path, std::string* bytes, std::vector<TPhotoTextWarning>* warnings) {
  std::string error;
  if (ReadWholeRegularFile(path.c_str(), static_cast<size_t>(kMaxTextSidecarBytes), TLinkRule::kFollow, bytes, &error)) {
    return true;
  }
  // The caller skips a sidecar that fails here.
  warnings->push_back({path, "sidecar left out: " + error});
  return false;
}

// The metadata of the image file: the head of a JPEG file, any other file
// whole when it is small enough.
void ReadImageMetadata(const std::string& path, TPhotoText* text, std::vector<TPhotoTextWarning>* warnings) {
  // The format is judged by the path, not by the file's bytes.
  const bool jpeg = FormatIdOfPath(path.c_str()) == static_cast<int32_t>(TImageFormat::kJpeg);
  std::FILE* stream = OpenRegularFileForReading(path.c_str());
  if (stream == nullptr) return;  // the image itself reports what is wrong with it
  struct stat info;
  // An empty file, or a failed fstat, gives nothing and no warning.
  if (::fstat(fileno(stream), &info) != 0 || info.st_size <= 0) {
    std::fclose(stream);
    return;
  }
  const size_t file_size = static_cast<size_t>(info.st_size);
  // A JPEG is never refused for its size, because only its head is read.
  if (!jpeg && file_size > kMaxMetadataFileBytes) {
    std::fclose(stream);
    warnings->push_back({path, "metadata not read: file larger than 64 MiB"});
    return;
  }
  const size_t size = jpeg ? std::min(file_size, kMaxJpegMetadataHead) : file_size;
  uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
  if (data == nullptr) {
    std::fclose(stream);
    warnings->push_back({path, "metadata not read: out of memory"});
    return;
  }
  const size_t got = std::fread(data, 1, size, stream);
  std::fclose(stream);
  // A short read passes on only the bytes it got.
  if (got > 0) ReadEmbeddedPhotoText(data, got, path.c_str(), text, warnings);
  std::free(data);
}

bool HasAnything(const TPhotoText& t) {
  // caption_markdown, latitude and longitude alone do not count; a location counts only through
  // has_location.
  return !t.title.empty() || !t.caption.empty() || !t.keywords.empty() || t.rating != 0 || !t.lens.empty() ||
         !t.date_taken.empty() || t.has_location;
}

}  // namespace

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // A byte from 0x80 to 0xFF becomes two bytes. For example, 0xE9 gives 0xC3 (0xC0|3) and 0xA9
      // (0x80|0x29), which is why the reserve is twice the size.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string TidyText(std::string_view text, size_t max_bytes) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.size() > max_bytes) {
    size_t cut = max_bytes;
    // Back to the start of a character: never past a lead byte's continuations.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  }
  return std::string(text);
}

std::string TidyLine(std::string_view text, size_t max_bytes) {
  std::string line(text);
  for (char& c : line) {
    // Line breaks and tabs become spaces, so the words they separated stay apart; other control
    // bytes stay.
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return TidyText(line, max_bytes);
}

void AddKeyword(std::string_view keyword, std::vector<std::string>* keywords) {
  // Keywords beyond kMaxPhotoKeywords are dropped. Empty results and exact duplicates are skipped,
  // so the order of first appearance is kept.
  if (keywords->size() >= kMaxPhotoKeywords) return;
  std::string tidy = TidyLine(keyword, kMaxPhotoKeywordBytes);
  if (tidy.empty()) return;
  for (const std::string& known : *keywords) {
    if (known == tidy) return;
  }
  keywords->push_back(std::move(tidy));
}

bool UsablePlace(double latitude, double longitude) {
  // 0,0 is refused along with non-finite and out-of-range values.
  return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90 && latitude <= 90 &&
         longitude >= -180 && longitude <= 180 && !(latitude == 0 && longitude == 0);
}

// Fields that are empty or zero in later leave text as it is. The caption moves with
// caption_markdown, and the coordinates move with has_location. Keywords replace the whole list
// rather than adding to it.
void MergePhotoText(const TPhotoText& later, TPhotoText* text) {
  if (!later.title.empty()) text->title = later.title;
  if (!later.caption.empty()) {
    text->caption = later.caption;
    text->caption_markdown = later.caption_markdown;
  }
  if (!later.keywords.empty()) text->keywords = later.keywords;
  if (later.rating != 0) text->rating = later.rating;
  if (!later.lens.empty()) text->lens = later.lens;
  if (!later.date_taken.empty()) text->date_taken = later.date_taken;
  if (later.has_location) {
    text->has_location = true;
    text->latitude = later.latitude;
    text->longitude = later.longitude;
  }
}

std::vector<std::string> PhotoTextSidecarNames(const char* name) {
  const std::string whole = name;
  const std::string stem = StemOf(name);
  // These are the same names, in the same order, that ReadPhotoText looks for. For example,
  // "a.jpg" gives a.jpg.xmp, a.xmp, a.md, a.jpg.json and a.jpg.supplemental-metadata.json.
  std::vector<std::string> names = {whole + ".xmp", stem + ".xmp"};
  if (stem + ".md" != "index.md") names.push_back(stem + ".md");
  names.push_back(whole + ".json");
  names.push_back(whole + ".supplemental-metadata.json");
  return names;
}

// Hashes the name (with its NUL) and the size, mtime, inode and ctime of each sidecar that stat
// finds, using 64-bit FNV-1a.
uint64_t PhotoTextSidecarKey(const char* folder, const char* name) {
  uint64_t key = 0;
  bool any = false;
  auto mix = [&key](const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
      key ^= p[i];
      key *= 1099511628211ULL;  // FNV-1a
    }
  };
  key = 14695981039346656037ULL;
  for (const std::string& sidecar : PhotoTextSidecarNames(name)) {
    std::string path;
    struct stat info;
    if (!JoinPath(folder, sidecar, &path) || ::stat(path.c_str(), &info) != 0) continue;
    const TFileStamp stamp = FileStampOf(info);
    mix(sidecar.data(), sidecar.size() + 1);
    mix(&stamp.size, sizeof stamp.size);
    mix(&stamp.mtime_ns, sizeof stamp.mtime_ns);
    mix(&stamp.inode, sizeof stamp.inode);
    mix(&stamp.ctime_ns, sizeof stamp.ctime_ns);
    any = true;
  }
  // With no sidecar the key is 0. A hash of 0 or of all ones becomes 1, so it never looks like
  // none or like kTextsNotRead.
  if (!any) return 0;
  return key == 0 || key == ~uint64_t{0} ? 1 : key;
}

// Layers the sources in a fixed order: embedded metadata, then XMP, then Markdown, then the JSON,
// with each later layer overriding earlier ones. True only when a field ends up set. False with an
// empty text when an argument is null or empty, or when the path does not fit.
bool ReadPhotoText(const char* folder, const char* name, TPhotoText* text, std::vector<TPhotoTextWarning>* warnings) {
  *text = TPhotoText{};
  if (folder == nullptr || name == nullptr || *name == '\0') return false;
  std::string path;
  if (!JoinPath(folder, name, &path)) return false;
  ReadImageMetadata(path, text, warnings);

  const std::string whole = name;
  const std::string stem = StemOf(name);
  std::string sidecar;
  std::string bytes;
  if (FindSidecar(folder, {whole + ".xmp", stem + ".xmp"}, &sidecar) && ReadSidecar(sidecar, &bytes, warnings)) {
    TPhotoText layer;
    ReadXmpSidecarText(bytes, sidecar.c_str(), &layer, warnings);
    MergePhotoText(layer, text);
  }
  // A photo named index.jpg gets no Markdown sidecar, since index.md is never read as one.
  if (stem + ".md" != "index.md" && FindSidecar(folder, {stem + ".md"}, &sidecar) &&
      ReadSidecar(sidecar, &bytes, warnings)) {
    TPhotoText layer;
    ReadMarkdownSidecarText(bytes, sidecar.c_str(), &layer, warnings);
    MergePhotoText(layer, text);
  }
  if (FindSidecar(folder, {whole + ".json", whole + ".supplemental-metadata.json"}, &sidecar) &&
      ReadSidecar(sidecar, &bytes, warnings)) {
    TPhotoText layer;
    ReadTakeoutJsonText(bytes, name, sidecar.c_str(), &layer, warnings);
    MergePhotoText(layer, text);
  }
  return HasAnything(*text);
}
