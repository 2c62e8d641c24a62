/*
 * Deletes the generated files a folder no longer needs, going only by what a manifest or a fixed
 * name shows a run produced. Each function first requires the thumbnail folder to be a real folder
 * and not a link, and each deletion checks with lstat that the target is a regular file.
 * PruneAllThumbnails reads the thumbnail manifest and hands it to PruneThumbnails, while
 * PruneModernFiles reads the modern manifest itself. The thumbnail folder is removed with rmdir,
 * which fails while the folder still holds anything.
 */
#include "engine/store/prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/store/generated_names.h"
#include "engine/store/modern_manifest.h"
#include "platform/dir_listing.h"
#include "platform/folder_handle.h"
#include "support/path_util.h"

namespace {

// Removes `path` when it is a regular file (not a link).
void RemoveRegularFile(const char* path) {
  struct stat info;
  // lstat does not follow a link, so a link is never deleted and neither is its target.
  if (::lstat(path, &info) == 0 && S_ISREG(info.st_mode)) RemoveFileInFolder(path);
}

bool IsRealFolder(const char* path) {
  struct stat info;
  // A link to a folder does not count as a real folder here.
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool ThumbnailFolderPath(char* out, size_t capacity, const char* folder) {
  return PathJoin(out, capacity, kMaxPath, folder, kThumbnailFolder);
}

void PruneThumbnails(const char* folder, int32_t kept, const TThumbManifest& manifest) {
  char thumbs[kPathBufferSize];
  if (!ThumbnailFolderPath(thumbs, sizeof thumbs, folder) || !IsRealFolder(thumbs)) return;
  char path[kPathBufferSize];
  for (int32_t i = 0; i < manifest.Count(); ++i) {
    const int32_t position = manifest.Record(i).position;
    // Positions below kept stay. For example, kept 3 removes listed positions 3, 4 and so on, and
    // keeps 0 to 2.
    if (position < kept) continue;
    char relative[64];
    // A position whose path does not fit is skipped.
    if (CellThumbnailPath(relative, sizeof relative, position) &&
        PathJoin(path, sizeof path, kMaxPath, folder, relative)) {
      RemoveRegularFile(path);
    }
  }
  // The manifest goes, and the folder is tried, only when nothing is kept.
  if (kept > 0) return;
  if (PathJoin(path, sizeof path, kMaxPath, thumbs, kManifestFile)) RemoveRegularFile(path);
  ::rmdir(thumbs);  // only when nothing else is left in it
}

void PruneAllThumbnails(const char* folder) {
  char thumbs[kPathBufferSize];
  char path[kPathBufferSize];
  if (!ThumbnailFolderPath(thumbs, sizeof thumbs, folder) || !IsRealFolder(thumbs)) return;
  if (!PathJoin(path, sizeof path, kMaxPath, thumbs, kManifestFile)) return;
  TThumbManifest manifest;
  // Without a readable manifest nothing shows which thumbnails a run wrote.
  if (!manifest.Read(path)) return;
  PruneThumbnails(folder, 0, manifest);
}

void PruneModernFiles(const char* folder, const char* const* names, int32_t count) {
  char thumbs[kPathBufferSize];
  if (!ThumbnailFolderPath(thumbs, sizeof thumbs, folder) || !IsRealFolder(thumbs)) return;
  std::unordered_set<std::string> current;
  // An entry whose name is among the current images keeps its files.
  for (int32_t i = 0; i < count; ++i) current.insert(names[i]);
  // Only what the manifest shows a run made, for images the folder no longer has.
  char path[kPathBufferSize];
  for (const TModernManifestEntry& entry : ReadModernManifest(folder)) {
    if (current.count(entry.name) != 0) continue;
    for (const std::string* relative : {&entry.result.thumb_1x, &entry.result.thumb_2x, &entry.result.web_copy,
                                        &entry.result.video.web_copy}) {
      // An empty path means the image has no such output. The paths are relative to folder.
      if (!relative->empty() && PathJoin(path, sizeof path, kMaxPath, folder, relative->c_str())) {
        RemoveRegularFile(path);
      }
    }
  }
}

void PruneAlbumZip(const char* folder) {
  char thumbs[kPathBufferSize];
  if (!ThumbnailFolderPath(thumbs, sizeof thumbs, folder) || !IsRealFolder(thumbs)) return;
  char path[kPathBufferSize];
  bool removed = false;
  // Both names are fixed, and each is removed only when it is a regular file.
  for (const std::string& relative : {AlbumZipRelativePath(), AlbumZipRecordRelativePath()}) {
    struct stat info;
    if (!PathJoin(path, sizeof path, kMaxPath, folder, relative.c_str()) || ::lstat(path, &info) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    RemoveFileInFolder(path);
    removed = true;
  }
  // rmdir is tried only after a removal, so an untouched folder stays even when it is empty.
  if (removed) ::rmdir(thumbs);  // only when nothing else is left in it
}
