#pragma once
// The "Download all" ZIP of a modern album (--zip): the folder's originals,
// in page order, stored as they are (no recompression) in
// quarto_tn/vellumcast-album.zip beside the pages, with
// quarto_tn/vellumcast-album.list recording each original's name, size and
// modification time and the ZIP's own size and time. While neither changed,
// a run reads no original and leaves the ZIP as it is.
//
// The ZIP is written by libzip through a source of our own onto the atomic
// writer's temporary file (libzip names no file itself), the originals
// streamed one at a time from the source folder: an album of any size needs
// little memory, and a failed write leaves nothing behind.

#include <cstdint>
#include <string>

#include "engine/publish/folder_place.h"
#include "engine/run/index_run.h"

// The ZIP of the `count` originals `names` of the folder at `place`: kept,
// made or made again. True when it is in place and current (the pages link
// it). False when the album gets none: the originals together exceed
// --zip-max-mb, one cannot be read (a warning each, naming the folder or the
// original), or the ZIP cannot be written (a failure, "cannot write PATH:
// REASON"), or the run was stopped. Never leaves a partial ZIP.
bool MakeAlbumZip(TIndexRun& run, const TFolderPlace& place, const char* const* names, int32_t count);

