/*
 * Turns the text of the captions and download settings into their enumeration values; for text it
 * does not know it returns false and leaves the output untouched.
 */
#include <cstring>

#include "engine/run/index_options.h"

bool ParseCaptionsMode(const char* text, int32_t* mode) {
  if (text == nullptr) return false;
  // The index into kNames is the mode, so this order must match kCaptionsAuto, kCaptionsTitle,
  // kCaptionsName.
  static constexpr const char* kNames[] = {"auto", "title", "name"};
  for (int32_t i = 0; i < 3; ++i) {
    if (std::strcmp(text, kNames[i]) == 0) {
      *mode = i;
      return true;
    }
  }
  return false;
}

bool ParseDownloadMode(const char* text, int32_t* mode) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "original") == 0) {
    *mode = kDownloadOriginal;
  } else if (std::strcmp(text, "web") == 0) {
    *mode = kDownloadWeb;
  } else {
    return false;
  }
  return true;
}
