/*
 * Reads and writes the record of how each image's per-image thumbnails and web copy were made. The
 * format is a header line of magic and version, one tab-separated line per entry with text fields
 * escaped, and an "end" line that carries the entry count. ParseEntry reads one line, checking
 * every field's range and the consistency rules between the photo, video and location fields, and
 * FormatManifest writes a line that satisfies those same rules. The reader rejects the whole file
 * on any damaged line and sorts the entries by name, which FindModernEntry's binary search relies
 * on.
 */
#include "engine/store/modern_manifest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/store/generated_names.h"
#include "imagein/photo_text_parts.h"
#include "platform/atomic_file.h"
#include "platform/folder_handle.h"
#include "support/path_util.h"

namespace {

// The header line is this text, a tab and the version, for example "...\t4".
constexpr const char* kMagic = "vellumcast-modern-manifest";
// Version 3 adds a video's fields after a photo's, version 4 the long-side
// cap of a video's web copy; version 2 (photos only) and 3 files still read.
constexpr int32_t kFormatVersion = 4;
constexpr int32_t kNoVideoSideVersion = 3;
constexpr int32_t kPhotoOnlyVersion = 2;
// Fields 0 to 30 are a photo's, 31 to 37 are a video's, and 38 is the web copy's long-side cap, so
// versions 2, 3 and 4 have 31, 38 and 39 fields.
constexpr int kPhotoFieldCount = 31;
constexpr int kNoVideoSideFieldCount = 38;
constexpr int kFieldCount = 39;
// The cap every web copy was made under before it was a setting.
constexpr int32_t kFirstVideoMaxSide = 1920;
// A manifest larger than this is not read (a folder of a million images
// would still fit).
constexpr size_t kMaxManifestBytes = size_t{256} << 20;

// The relative part is built first and then joined; false when the joined path would not fit in
// `out` or in kMaxPath.
bool ManifestPath(const char* folder, char* out, size_t capacity) {
  char relative[64];
  std::snprintf(relative, sizeof relative, "%s%c%s", kThumbnailFolder, kPathSeparator, kModernManifestFile);
  return PathJoin(out, capacity, kMaxPath, folder, relative);
}

// Tabs and line breaks in a name or text would split fields or lines, so they become two-character
// escapes; the backslash is doubled so that Unescape can reverse this unambiguously.
void AppendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// A trailing backslash or an unknown escape makes the field invalid, which makes the whole
// manifest unreadable instead of half-read.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

bool ParseInt(const std::string& text, int64_t* value) {
  // No int64 takes more than 20 characters; errno catches overflow, and the `*end` test refuses
  // trailing text, so "12x" fails.
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseInt32(const std::string& text, int32_t* value) {
  int64_t wide = 0;
  if (!ParseInt(text, &wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

// A photo text: UTF-8 within its cap, as the reader made it.
bool ParseText(const std::string& field, size_t max_bytes, std::string* out) {
  // The cap applies to the unescaped text, so escaping never counts against it.
  return Unescape(field, out) && out->size() <= max_bytes && IsUtf8Text(*out);
}

// Keywords as "<length>:<bytes>" one after another (inside the escaped field).
std::string KeywordField(const std::vector<std::string>& keywords) {
  std::string out;
  // A length prefix lets a keyword contain any byte: {"sea", "red sky"} becomes "3:sea7:red sky".
  for (const std::string& k : keywords) out += std::to_string(k.size()) + ":" + k;
  return out;
}

bool ParseKeywords(const std::string& field, std::vector<std::string>* keywords) {
  std::string text;
  if (!Unescape(field, &text)) return false;
  keywords->clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), length);
    // The length must be digits directly followed by ':'; a number at the very end of the field,
    // or followed by anything else, fails.
    if (error != std::errc() || end == text.data() + at || end == text.data() + text.size() || *end != ':') return false;
    at = static_cast<size_t>(end - text.data()) + 1;
    // An empty keyword, one over kMaxPhotoKeywordBytes, or one longer than the bytes left fails:
    // "9:sea" has only 3 bytes after the colon.
    if (length == 0 || length > kMaxPhotoKeywordBytes || length > text.size() - at) return false;
    keywords->push_back(text.substr(at, length));
    if (keywords->size() > kMaxPhotoKeywords || !IsUtf8Text(keywords->back())) return false;
    at += length;
  }
  return true;
}

std::string DoubleField(double value) {
  char buffer[64];
  // to_chars without a precision writes the shortest text that reads back to the same double, so
  // ParseDouble restores the exact value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseHex64(const std::string& text, uint64_t* value) {
  if (text.size() != 16) return false;
  // Exactly 16 digits, which is what the writer's "%016llx" always produces.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty fields are kept, so "a\t\tb" gives three fields; the field counts in ParseEntry depend on
// this.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The page paths of an entry follow from its name and what exists.
void FillPaths(TModernManifestEntry* entry, bool has_1x, bool has_2x, bool has_web, bool has_web_video) {
  char stem[32];
  // Paths are not stored; they are rebuilt from the name's stem and the kinds that exist, joined
  // with '/' as page paths are.
  NamedImageStem(entry->name.c_str(), stem, sizeof stem);
  const std::string base = std::string(kThumbnailFolder) + "/" + stem;
  entry->result.video.web_copy = has_web_video ? base + kNamedVideoSuffix : std::string();
  entry->result.thumb_1x = has_1x ? base + kNamedImageSuffixes[0] : std::string();
  entry->result.thumb_2x = has_2x ? base + kNamedImageSuffixes[1] : std::string();
  entry->result.web_copy = has_web ? base + kNamedImageSuffixes[2] : std::string();
}

// A video's fields: is_video, mode, code, duration, MIME type, playable, web
// copy and (version 4) the web copy's long-side cap.
bool ParseVideoFields(const std::vector<std::string>& f, int32_t version, TModernManifestEntry* entry,
                      bool* has_web_video) {
  TModernVideo& v = entry->result.video;
  int32_t is_video = 0;
  int32_t playable = 0;
  int32_t web = 0;
  if (!ParseInt32(f[31], &is_video) || !ParseInt32(f[32], &entry->video_mode) || !ParseInt32(f[33], &v.code) ||
      !ParseInt(f[34], &v.duration_ms) || !Unescape(f[35], &v.mime_type) || !ParseInt32(f[36], &playable) ||
      !ParseInt32(f[37], &web))
    return false;
  // Each flag must be exactly 0 or 1, as FormatManifest writes them.
  if ((is_video != 0 && is_video != 1) || (playable != 0 && playable != 1) || (web != 0 && web != 1)) return false;
  if (v.duration_ms < 0 || v.mime_type.size() > 64 || !IsUtf8Text(v.mime_type)) return false;
  // A photo's video fields must all be zero or empty, as the writer leaves them, so a damaged line
  // cannot half-describe a video.
  if (is_video == 0 && (entry->video_mode != 0 || v.code != 0 || v.duration_ms != 0 || !v.mime_type.empty() ||
                        playable != 0 || web != 0))
    return false;
  // A video with code 0 that is playable never also carries a web copy; such a line is refused.
  if (is_video == 1 && v.code == 0 && web == 1 && playable == 1) return false;
  // Version 3 had no cap field, so a web copy recorded then is taken to have been made under the
  // fixed 1920 cap. In version 4 the cap must be at least 1 with a web copy and 0 without one.
  if (version == kNoVideoSideVersion) {
    entry->video_max_side = web == 1 ? kFirstVideoMaxSide : 0;
  } else if (!ParseInt32(f[38], &entry->video_max_side) ||
             (web == 1 ? entry->video_max_side < 1 : entry->video_max_side != 0)) {
    return false;
  }
  v.is_video = is_video == 1;
  v.playable = playable == 1;
  *has_web_video = web == 1;
  return true;
}

bool ParseEntry(const std::string& line, int32_t version, TModernManifestEntry* entry) {
  const std::vector<std::string> f = SplitTabs(line);
  // The header's version picks the field count that every entry line must have exactly.
  const int fields = version == kPhotoOnlyVersion    ? kPhotoFieldCount
                     : version == kNoVideoSideVersion ? kNoVideoSideFieldCount
                                                      : kFieldCount;
  if (f.size() != static_cast<size_t>(fields)) return false;
  bool has_web_video = false;
  // Version 2 lines carry no video fields, so ParseVideoFields is skipped for them.
  if (version != kPhotoOnlyVersion && !ParseVideoFields(f, version, entry, &has_web_video)) return false;
  // A video whose poster could not be read is recorded without thumbnails.
  const bool no_poster = entry->result.video.is_video && entry->result.video.code != 0;
  TModernImageResult& r = entry->result;
  int32_t has_2x = 0;
  if (!Unescape(f[0], &entry->name) || entry->name.empty()) return false;
  if (!ParseInt(f[1], &entry->source.size) || !ParseInt(f[2], &entry->source.mtime_ns) ||
      !ParseInt(f[3], &entry->source.inode) || !ParseInt(f[4], &entry->source.ctime_ns))
    return false;
  if (!ParseInt32(f[5], &entry->cellwidth) || !ParseInt32(f[6], &entry->cellheight) ||
      !ParseInt32(f[7], &entry->crop) || !ParseInt32(f[8], &entry->version))
    return false;
  if (!ParseInt32(f[9], &r.facts.width) || !ParseInt32(f[10], &r.facts.height) ||
      !ParseInt32(f[11], &r.facts.orientation))
    return false;
  if (!Unescape(f[12], &r.facts.date_taken) || !Unescape(f[13], &r.facts.camera) ||
      !Unescape(f[14], &r.facts.exposure))
    return false;
  if (!ParseInt32(f[15], &r.thumb_width) || !ParseInt32(f[16], &r.thumb_height) || !ParseInt32(f[17], &has_2x) ||
      !ParseInt32(f[18], &r.web_width) || !ParseInt32(f[19], &r.web_height))
    return false;
  if (has_2x != 0 && has_2x != 1) return false;
  // Without a poster: zero thumbnail sizes, no 2x and no web video. Otherwise the 1x thumbnail
  // always exists and must have positive sizes.
  if (no_poster ? (r.thumb_width != 0 || r.thumb_height != 0 || has_2x != 0 || has_web_video)
                : (r.thumb_width < 1 || r.thumb_height < 1))
    return false;
  TPhotoText& t = r.facts.text;
  int32_t markdown = 0;
  int32_t located = 0;
  // The date is capped at 19 bytes; title, caption, lens and keywords use the reader's caps.
  if (!ParseHex64(f[20], &entry->sidecars) || !ParseText(f[21], kMaxPhotoTitleBytes, &t.title) ||
      !ParseText(f[22], kMaxPhotoCaptionBytes, &t.caption) || !ParseInt32(f[23], &markdown) ||
      !ParseKeywords(f[24], &t.keywords) || !ParseInt32(f[25], &t.rating) ||
      !ParseText(f[26], kMaxPhotoTitleBytes, &t.lens) || !ParseText(f[27], 19, &t.date_taken) ||
      !ParseInt32(f[28], &located) || !ParseDouble(f[29], &t.latitude) || !ParseDouble(f[30], &t.longitude))
    return false;
  // Rating runs from -1 to 5.
  if ((markdown != 0 && markdown != 1) || (located != 0 && located != 1) || t.rating < -1 || t.rating > 5) return false;
  t.caption_markdown = markdown == 1;
  t.has_location = located == 1;
  // A located entry needs a place UsablePlace accepts; an unlocated one must have both coordinates
  // at 0, which is what the writer writes.
  if (t.has_location ? !UsablePlace(t.latitude, t.longitude) : (t.latitude != 0 || t.longitude != 0)) return false;
  // The web copy counts as existing only when both its sizes are positive; the writer writes 0 for
  // both when there is none.
  FillPaths(entry, !no_poster, has_2x == 1, r.web_width > 0 && r.web_height > 0, has_web_video);
  return true;
}

void AppendField(std::string& out, int64_t value) {
  out += '\t';
  out += std::to_string(value);
}

std::string FormatManifest(const std::vector<TModernManifestEntry>& entries) {
  // The header always carries the current version, so a rewrite upgrades an older manifest.
  std::string out = std::string(kMagic) + "\t" + std::to_string(kFormatVersion) + "\n";
  for (const TModernManifestEntry& e : entries) {
    const TModernImageResult& r = e.result;
    AppendEscaped(out, e.name);
    AppendField(out, e.source.size);
    AppendField(out, e.source.mtime_ns);
    AppendField(out, e.source.inode);
    AppendField(out, e.source.ctime_ns);
    AppendField(out, e.cellwidth);
    AppendField(out, e.cellheight);
    AppendField(out, e.crop);
    AppendField(out, e.version);
    AppendField(out, r.facts.width);
    AppendField(out, r.facts.height);
    AppendField(out, r.facts.orientation);
    for (const std::string* text : {&r.facts.date_taken, &r.facts.camera, &r.facts.exposure}) {
      out += '\t';
      AppendEscaped(out, *text);
    }
    AppendField(out, r.thumb_width);
    AppendField(out, r.thumb_height);
    // The 2x thumbnail is stored only as a flag, since FillPaths rebuilds its path.
    AppendField(out, r.thumb_2x.empty() ? 0 : 1);
    AppendField(out, r.web_copy.empty() ? 0 : r.web_width);
    AppendField(out, r.web_copy.empty() ? 0 : r.web_height);
    const TPhotoText& t = r.facts.text;
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(e.sidecars));
    out += '\t';
    out += key;
    for (const std::string* text : {&t.title, &t.caption}) {
      out += '\t';
      AppendEscaped(out, *text);
    }
    AppendField(out, t.caption_markdown ? 1 : 0);
    out += '\t';
    AppendEscaped(out, KeywordField(t.keywords));
    AppendField(out, t.rating);
    for (const std::string* text : {&t.lens, &t.date_taken}) {
      out += '\t';
      AppendEscaped(out, *text);
    }
    AppendField(out, t.has_location ? 1 : 0);
    // Coordinates are written as 0 without a location, matching the reader's rule for unlocated
    // entries.
    out += '\t' + DoubleField(t.has_location ? t.latitude : 0);
    out += '\t' + DoubleField(t.has_location ? t.longitude : 0);
    const TModernVideo& v = r.video;
    // For a photo every video field is 0 or empty, as ParseVideoFields requires.
    AppendField(out, v.is_video ? 1 : 0);
    AppendField(out, v.is_video ? e.video_mode : 0);
    AppendField(out, v.is_video ? v.code : 0);
    AppendField(out, v.is_video ? v.duration_ms : 0);
    out += '\t';
    if (v.is_video) AppendEscaped(out, v.mime_type);
    AppendField(out, v.is_video && v.playable ? 1 : 0);
    AppendField(out, v.is_video && !v.web_copy.empty() ? 1 : 0);
    // The cap is written only with a web copy, otherwise 0, which is the pairing the reader
    // checks.
    AppendField(out, v.is_video && !v.web_copy.empty() ? e.video_max_side : 0);
    out += '\n';
  }
  // The trailing count lets the reader tell a complete file from one cut off at a line boundary.
  out += "end\t" + std::to_string(entries.size()) + "\n";
  return out;
}

}  // namespace

// Returns an empty list when the file is missing, too large or a link, or has any damaged line, a
// wrong count or a missing end line, so callers treat all of these as having no manifest.
std::vector<TModernManifestEntry> ReadModernManifest(const char* folder) {
  std::vector<TModernManifestEntry> entries;
  char path[kPathBufferSize];
  std::string bytes;
  std::string error;
  // A linked thumbnail folder's manifest describes wherever the link leads.
  if (!ManifestPath(folder, path, sizeof path) || IsLinkedThumbnailFolder(folder) ||
      !ReadWholeRegularFile(path, kMaxManifestBytes, TLinkRule::kRefuse, &bytes, &error)) {
    return entries;
  }
  size_t start = 0;
  bool header_seen = false;
  bool ended = false;
  int32_t version = 0;
  while (start < bytes.size()) {
    const size_t newline = bytes.find('\n', start);
    if (newline == std::string::npos || ended) return {};  // cut inside a line, or text after the end
    const std::string line = bytes.substr(start, newline - start);
    start = newline + 1;
    if (!header_seen) {
      // Only the three known headers are read; any other first line yields an empty list.
      if (line == std::string(kMagic) + "\t" + std::to_string(kFormatVersion)) {
        version = kFormatVersion;
      } else if (line == std::string(kMagic) + "\t" + std::to_string(kNoVideoSideVersion)) {
        version = kNoVideoSideVersion;
      } else if (line == std::string(kMagic) + "\t" + std::to_string(kPhotoOnlyVersion)) {
        version = kPhotoOnlyVersion;
      } else {
        return {};
      }
      header_seen = true;
      continue;
    }
    // The end line must be the last line; text after it is refused at the top of the loop.
    if (line.rfind("end\t", 0) == 0) {
      int64_t count = -1;
      // The count must equal the number of entries parsed.
      if (!ParseInt(line.substr(4), &count) || count != static_cast<int64_t>(entries.size())) return {};
      ended = true;
      continue;
    }
    TModernManifestEntry entry;
    // One bad entry discards the whole manifest, not just that line.
    if (!ParseEntry(line, version, &entry)) return {};
    entries.push_back(std::move(entry));
  }
  if (!ended) return {};
  // Sorted by name so that FindModernEntry can binary-search the list.
  std::sort(entries.begin(), entries.end(),
            [](const TModernManifestEntry& a, const TModernManifestEntry& b) { return a.name < b.name; });
  return entries;
}

bool WriteModernManifest(const char* folder, const std::vector<TModernManifestEntry>& entries) {
  char path[kPathBufferSize];
  if (!ManifestPath(folder, path, sizeof path) || IsLinkedThumbnailFolder(folder)) return false;
  // With no entries the manifest file is removed instead of written empty.
  if (entries.empty()) return RemoveFileInFolder(path);
  const std::string text = FormatManifest(entries);
  // The thumbnail folder is made first, since it may not exist yet.
  if (!MakeParentFolder(path)) return false;
  return WriteFileIfChanged(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const TModernManifestEntry* FindModernEntry(const std::vector<TModernManifestEntry>& entries, const char* name,
                                            const TFileStamp& key, const TModernImageOptions& options) {
  // lower_bound requires `entries` sorted by name, as ReadModernManifest leaves them; the result
  // points into `entries` and stays valid only while that vector is unchanged.
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const TModernManifestEntry& e, const char* wanted) { return e.name.compare(wanted) < 0; });
  if (found != entries.end() && found->name == name) {
    const TModernManifestEntry& e = *found;
    // A match needs the same source stamp, cell size, crop and encoder version. A video also needs
    // the same mode, and the same cap only when it has a web copy.
    if (e.source == key && e.cellwidth == options.cellwidth && e.cellheight == options.cellheight &&
        e.crop == options.crop && e.version == kModernEncoderVersion &&
        (!e.result.video.is_video ||
         (e.video_mode == options.video_mode &&
          (e.result.video.web_copy.empty() || e.video_max_side == options.video_max_side))))
      return &e;
  }
  return nullptr;
}
