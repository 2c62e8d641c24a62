#include "engine/modern/album_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/publish/original_copies.h"
#include "platform/real_path.h"
#include "engine/run/run_report.h"
#include "engine/store/generated_names.h"
#include "platform/atomic_file.h"
#include "platform/file_stamp.h"
#include "platform/folder_handle.h"
#include "support/path_util.h"
#include "support/utf8.h"

namespace {

constexpr const char* kRecordHeader = "vellumcast-album 1\n";
// A record longer than this is not one a run wrote.
constexpr size_t kMaxRecordBytes = 64u << 20;

struct TOriginal {
  const char* name;
  std::string path;
  TFileStamp stamp;
};

// The record's lines for the originals: "f <bytes> <mtime ns> <name>" each.
// The ZIP's own line and the end line follow (RecordTail).
std::string RecordHead(const std::vector<TOriginal>& originals) {
  std::string text = kRecordHeader;
  char numbers[64];
  for (const TOriginal& original : originals) {
    std::snprintf(numbers, sizeof numbers, "f %lld %lld ", static_cast<long long>(original.stamp.size),
                  static_cast<long long>(original.stamp.mtime_ns));
    text += numbers;
    text += original.name;
    text += '\n';
  }
  return text;
}

std::string RecordTail(const TFileStamp& zip, size_t count) {
  char line[96];
  std::snprintf(line, sizeof line, "zip %lld %lld\nend %zu\n", static_cast<long long>(zip.size),
                static_cast<long long>(zip.mtime_ns), count);
  return line;
}

// True when the record in place was written for these originals and the
// ZIP is still the file that run left.
bool RecordVouches(const char* record_path, const char* zip_path, const std::string& head, size_t count) {
  std::string text;
  std::string error;
  TFileStamp zip;
  if (!ReadWholeRegularFile(record_path, kMaxRecordBytes, TLinkRule::kRefuse, &text, &error) ||
      !ReadFileStampNoFollow(zip_path, &zip)) {
    return false;
  }
  return text == head + RecordTail(zip, count);
}

// An original the ZIP can take: a regular file that opens for reading.
// Its stamp, or the errno of why not.
int ProbeOriginal(TOriginal* original) {
  const int fd = ::open(original->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  } else {
    original->stamp = FileStampOf(info);
  }
  ::close(fd);
  return error;
}

// libzip's archive source, writing onto the atomic writer's temporary file.
// It reports "no file yet" to the open and takes every write there.
struct TZipTarget {
  TAtomicFile* file = nullptr;
  int fd = -1;
  int write_error = 0;  // the errno of the first failed write or seek
  zip_error_t error;
};

zip_int64_t TargetFail(TZipTarget* target, int zip_code, int system) {
  if (target->write_error == 0 && system != 0) target->write_error = system;
  zip_error_set(&target->error, zip_code, system);
  return -1;
}

zip_int64_t TargetCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* target = static_cast<TZipTarget*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT:
      // No archive exists yet: libzip starts a new one.
      zip_error_set(&target->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&target->error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!target->file->Write(data, static_cast<size_t>(length))) {
        return TargetFail(target, ZIP_ER_WRITE, target->file->Error() != 0 ? target->file->Error() : EIO);
      }
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &target->error);
      if (args == nullptr) return -1;
      const int whence = args->whence == SEEK_CUR ? SEEK_CUR : args->whence == SEEK_END ? SEEK_END : SEEK_SET;
      if (::lseek(target->fd, static_cast<off_t>(args->offset), whence) < 0) {
        return TargetFail(target, ZIP_ER_SEEK, errno);
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = ::lseek(target->fd, 0, SEEK_CUR);
      if (at < 0) return TargetFail(target, ZIP_ER_TELL, errno);
      return static_cast<zip_int64_t>(at);
    }
    default:
      // Nothing is ever read back from the archive being written.
      zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// libzip asks this between its writes: a stopped run ends the archive.
int Cancelled(zip_t*, void* state) {
  return static_cast<const std::atomic<bool>*>(state)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Adds the originals to `archive`, each read from its file when the archive
// is written. False, with `reason`, when libzip refused one.
bool AddOriginals(zip_t* archive, const std::vector<TOriginal>& originals, std::string* reason) {
  for (const TOriginal& original : originals) {
    zip_error_t error;
    zip_error_init(&error);
    // The length recorded: a file that shrinks before it is read fails the archive.
    zip_source_t* source = zip_source_file_create(original.path.c_str(), 0,
                                                  original.stamp.size > 0 ? original.stamp.size : -1, &error);
    if (source == nullptr) {
      *reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      return false;
    }
    zip_error_fini(&error);
    const zip_flags_t encoding = IsUtf8Text(original.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    const zip_int64_t index = zip_file_add(archive, original.name, source, encoding);
    if (index < 0) {
      zip_source_free(source);
      *reason = zip_strerror(archive);
      return false;
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
      *reason = zip_strerror(archive);
      return false;
    }
  }
  return true;
}

void WarnNoZip(TIndexRun& run, const char* path, const std::string& reason) {
  run.report.AddWarning(TRunWarning::kNoDownload, path, 0, reason.c_str());
}

// Writes the ZIP of `originals` to `zip_path`. False when it was not put in
// place: reported, unless the run was stopped.
bool WriteAlbumZip(TIndexRun& run, const TFolderPlace& place, const char* zip_path,
                   const std::vector<TOriginal>& originals) {
  if (IsLinkedThumbnailFolder(place.output)) {
    run.report.AddFailure(TRunFailure::kDownload, zip_path, 0, kLinkedFolderReason);
    return false;
  }
  errno = 0;
  TAtomicFile file;
  if (!MakeParentFolder(zip_path) || !file.Create(zip_path, false)) {
    const int error = file.Error() != 0 ? file.Error() : errno;
    run.report.AddFailure(TRunFailure::kDownload, zip_path, error == EEXIST ? ENOTDIR : error,
                          file.LinkRefused() ? "a symbolic link stands there" : nullptr);
    return false;
  }
  TZipTarget target;
  target.file = &file;
  target.fd = file.Descriptor();
  zip_error_init(&target.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(TargetCallback, &target, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  std::string reason;
  bool written = false;
  if (archive == nullptr) {
    reason = zip_error_strerror(&error);
    if (source != nullptr) zip_source_free(source);
  } else {
    zip_register_cancel_callback_with_state(archive, Cancelled, nullptr,
                                            const_cast<std::atomic<bool>*>(&run.StopFlag()));
    if (AddOriginals(archive, originals, &reason)) {
      written = zip_close(archive) == 0;
      if (!written) reason = zip_strerror(archive);
    }
    if (!written) zip_discard(archive);  // frees the source too
  }
  zip_error_fini(&error);
  zip_error_fini(&target.error);
  if (!written) {
    file.Discard();
    if (run.Terminated()) return false;
    if (target.write_error != 0) {
      run.report.AddFailure(TRunFailure::kDownload, zip_path, target.write_error);
    } else {
      // Not the writing: an original could not be read as it was listed.
      WarnNoZip(run, place.source, reason);
    }
    return false;
  }
  if (!file.Commit()) {
    run.report.AddFailure(TRunFailure::kDownload, zip_path, file.Error());
    return false;
  }
  return true;
}

}  // namespace

bool MakeAlbumZip(TIndexRun& run, const TFolderPlace& place, const char* const* names, int32_t count) {
  if (count <= 0 || run.Terminated()) return false;
  char zip_path[kPathBufferSize];
  char record_path[kPathBufferSize];
  if (!PathJoin(zip_path, sizeof zip_path, kMaxPath, place.output, AlbumZipRelativePath().c_str()) ||
      !PathJoin(record_path, sizeof record_path, kMaxPath, place.output, AlbumZipRecordRelativePath().c_str())) {
    return false;
  }
  // What the originals are now, from their stamps alone.
  std::vector<TOriginal> originals;
  originals.reserve(static_cast<size_t>(count));
  const int64_t cap = static_cast<int64_t>(run.options.zipmaxmb) << 20;
  int64_t total = 0;
  char path[kPathBufferSize];
  char root_real[PATH_MAX];
  if (!ResolvePath(run.options.path.c_str(), root_real, sizeof root_real)) root_real[0] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    if (!PathJoin(path, sizeof path, kMaxPath, place.source, names[i])) {
      WarnNoZip(run, place.source, std::string("path too long: ") + names[i]);
      return false;
    }
    if (IsLinkOutOfTree(run, root_real, path)) {
      WarnNoZip(run, path, "a link out of the tree (--follow-links takes it)");
      return false;
    }
    TOriginal original{names[i], path, {}};
    const int error = ProbeOriginal(&original);
    if (error != 0) {
      WarnNoZip(run, path, error == EINVAL ? "not a regular file" : ErrorText(error));
      return false;
    }
    total += original.stamp.size;
    if (total > cap) {
      WarnNoZip(run, place.source,
                "the originals exceed " + std::to_string(run.options.zipmaxmb) + " MiB (--zip-max-mb)");
      return false;
    }
    originals.push_back(std::move(original));
  }
  const std::string head = RecordHead(originals);
  if (run.options.rebuild == 0 && RecordVouches(record_path, zip_path, head, originals.size())) return true;

  if (!WriteAlbumZip(run, place, zip_path, originals)) return false;
  TFileStamp zip;
  const std::string text = ReadFileStampNoFollow(zip_path, &zip) ? head + RecordTail(zip, originals.size()) : "";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (text.empty() || !WriteFileIfChanged(record_path, bytes, text.size())) {
    // The ZIP stands; without its record the next run makes it again.
    run.report.AddFailure(TRunFailure::kDownload, record_path, text.empty() ? ENOENT : errno);
  }
  return true;
}
