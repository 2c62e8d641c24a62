/*
 * Decides which file and folder names a walk takes, and turns the format and video settings to and
 * from text. WalkPatterns gives the patterns a folder's files must match. ListedPatterns reads
 * every image and video, so that the files not taken can still be counted. IsExcludedName and
 * IsSkippedFolder filter names by the user's patterns and, for folders, by hidden and metadata
 * names. ResolveStyleDefaults must run before these read the options: a formats value still at
 * kFollowStyle gets the classic patterns, and a skiphidden value still at kFollowStyle acts as on.
 */
#include "engine/run/catalog_filter.h"

#include "engine/run/image_order.h"

#include <strings.h>

#include <cstring>
#include <iterator>

#include "imagein/format_table.h"
#include "platform/dir_listing.h"

namespace {

// Folders a NAS keeps its own data in.
constexpr const char* kMetadataFolders[] = {"@eaDir", "#recycle"};

}  // namespace

// Any value other than kFormatsAll, kFollowStyle included, asks the format table for its classic
// patterns.
const char* const* CatalogPatterns(int32_t formats, size_t* count) {
  return FormatPatterns(formats != kFormatsAll, count);
}

std::vector<const char*> WalkPatterns(const TIndexOptions& options) {
  size_t count = 0;
  const char* const* patterns = CatalogPatterns(options.formats, &count);
  // The table's patterns are copied so that the video patterns can be appended without touching
  // the table.
  std::vector<const char*> all(patterns, patterns + count);
  if (options.style == kStyleModern) {
    // count is reused here: VideoPatterns overwrites it with the number of video patterns.
    const char* const* videos = VideoPatterns(&count);
    all.insert(all.end(), videos, videos + count);
  }
  return all;
}

std::vector<const char*> ListedPatterns() {
  size_t count = 0;
  const char* const* patterns = FormatPatterns(false, &count);
  std::vector<const char*> all(patterns, patterns + count);
  const char* const* videos = VideoPatterns(&count);
  all.insert(all.end(), videos, videos + count);
  return all;
}

bool MatchesAnyPattern(const std::vector<const char*>& patterns, const char* name) {
  for (const char* pattern : patterns) {
    if (WildcardMatch(pattern, name)) return true;
  }
  return false;
}

bool ParseVideoMode(const char* text, int32_t* mode) {
  // Matching against VideoModeName keeps parsing and naming on the same strings; text must not be
  // null.
  for (const int32_t candidate : {kVideoLink, kVideoTranscode, kVideoOff}) {
    if (std::strcmp(text, VideoModeName(candidate)) == 0) {
      *mode = candidate;
      return true;
    }
  }
  return false;
}

const char* VideoModeName(int32_t mode) {
  switch (mode) {
    case kVideoLink: return "link";
    case kVideoOff: return "off";
    // Any unknown mode is named transcode, so writing it out and parsing it back gives
    // kVideoTranscode.
    default: return "transcode";
  }
}

bool ParseCatalogFormats(const char* text, int32_t* formats) {
  if (std::strcmp(text, "classic") == 0) {
    *formats = kFormatsClassic;
    return true;
  }
  if (std::strcmp(text, "all") == 0) {
    *formats = kFormatsAll;
    return true;
  }
  return false;
}

// Anything but kFormatsAll, kFollowStyle included, is named classic.
const char* CatalogFormatsName(int32_t formats) { return formats == kFormatsAll ? "all" : "classic"; }

bool IsExcludedName(const TIndexRun& run, const char* name) {
  for (const std::string& pattern : run.options.exclude) {
    // An empty item of the exclusion list is ignored rather than matched.
    if (!pattern.empty() && WildcardMatch(pattern.c_str(), name)) return true;
  }
  return false;
}

bool IsSkippedFolder(const TIndexRun& run, const char* name) {
  // Exclusion applies even with skiphidden off. The hidden and metadata checks only need a nonzero
  // value, so kFollowStyle counts as on.
  if (IsExcludedName(run, name)) return true;
  if (run.options.skiphidden == 0) return false;
  if (name[0] == '.') return true;
  // The metadata names compare without regard to case, so "@EADIR" is skipped too.
  for (const char* folder : kMetadataFolders) {
    if (::strcasecmp(name, folder) == 0) return true;
  }
  return false;
}

bool IsUndisplayableWithoutThumbnail(const TIndexRun& run, const char* name) {
  // The modern style makes a web copy of every image a browser cannot show.
  return run.options.style == kStyleClassic && run.options.createthumbs == 0 && !BrowserShowsPath(name);
}

std::vector<std::string> SplitPatternList(const std::string& text) {
  std::vector<std::string> patterns;
  size_t start = 0;
  // The <= lets an item that ends at the end of the text be taken. For "a;;b", start goes 0, 2, 3
  // and yields "a" and "b", dropping the empty middle item; start then reaches 5 and the loop
  // stops. Empty text yields no items.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) patterns.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return patterns;
}

std::string JoinPatternList(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& pattern : patterns) {
    // Separators go only between items: {"a","b"} gives "a;b", and an empty list gives an empty
    // string.
    if (!text.empty()) text += ';';
    text += pattern;
  }
  return text;
}

void ResolveStyleDefaults(TIndexOptions& options) {
  const bool modern = options.style == kStyleModern;
  // Each setting still at kFollowStyle takes the style's value. One set explicitly is kept as it
  // is, so a modern run with formats set to classic stays classic.
  if (options.formats == kFormatsFollowStyle) options.formats = modern ? kFormatsAll : kFormatsClassic;
  if (options.order == kOrderFollowStyle) options.order = modern ? kOrderNatural : kOrderName;
  if (options.prune == kSwitchFollowStyle) options.prune = modern ? kSwitchOn : kSwitchOff;
  if (options.skiphidden == kSwitchFollowStyle) options.skiphidden = modern ? kSwitchOn : kSwitchOff;
}
