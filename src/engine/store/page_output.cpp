/*
 * Implements TFolderOutput, which passes every page of a folder through Start (name check, path
 * join, file creation) and Commit (commit, mark as written, stamp into the record), and sends any
 * failure to the run report. A page is either written whole by Write or piece by piece through
 * Open, Page and Close on the single member file_. The record read in the constructor answers
 * Current, MayReplace and PruneUnwritten, and Finish writes a trimmed copy of it once, from the
 * destructor if no call came earlier.
 */
#include "engine/store/page_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/run/run_report.h"
#include "engine/store/first_page.h"
#include "engine/store/generated_names.h"
#include "support/path_util.h"

namespace {

// Back-link pages have their own failure kind; every other kind, the modern ones included, counts
// as a page failure.
TRunFailure FailureOf(TPageKind kind) {
  return kind == TPageKind::kBackLink ? TRunFailure::kBackLink : TRunFailure::kPage;
}

}  // namespace

// The record is kept under style 1, with pruning, with a first page not named kFirstPageName, or
// when a record is already present.
TFolderOutput::TFolderOutput(TIndexRun& run, const char* folder) : run_(run), folder_(folder) {
  record_.Read(folder);
  keep_record_ = run.options.style == 1 || run.options.prune != 0 ||
                 std::strcmp(RequestedFirstPage(run), kFirstPageName) != 0 || record_.Present();
}

// A page left open is discarded, never committed, before the record is written.
TFolderOutput::~TFolderOutput() {
  file_.Discard();
  Finish();
}

void TFolderOutput::Report(TPageKind kind, const char* name, const char* path, const char* reason) {
  char shown[kPathBufferSize];
  // Without a path (the name was refused or did not fit), the report shows folder, separator and
  // name, built in a local buffer that snprintf cuts short rather than overruns.
  if (path == nullptr || path[0] == '\0') {
    std::snprintf(shown, sizeof shown, "%s%c%s", folder_, kPathSeparator, name);
    path = shown;
  }
  run_.report.AddFailure(FailureOf(kind), path, 0, reason);
}

bool TFolderOutput::Start(TPageFile& file, TPageKind kind, const char* name, char* path, size_t capacity) {
  if (!IsRecordablePageName(name)) {
    Report(kind, name, nullptr, "not a page name");
    return false;
  }
  if (!PathJoin(path, capacity, kMaxPath, folder_, name)) {
    Report(kind, name, nullptr, "path longer than 1023 characters");
    return false;
  }
  // Unless --rebuild, asks TPageFile to compare with the file already there.
  if (!file.Create(path, run_.options.rebuild == 0)) {
    Report(kind, name, path, file.FailureReason());
    return false;
  }
  return true;
}

bool TFolderOutput::Commit(TPageFile& file, TPageKind kind, const char* name, const char* path,
                           const uint64_t* digest) {
  if (!file.Commit()) {
    Report(kind, name, path, file.FailureReason());
    return false;
  }
  written_.insert(name);
  // The entry is stored only when the file's stamp can be read; it carries a digest only when one
  // was given.
  TPageRecord::TEntry entry{name, {}, digest != nullptr, digest != nullptr ? *digest : 0};
  if (ReadPageStamp(folder_, name, &entry.stamp)) record_.Set(entry);
  return true;
}

bool TFolderOutput::Current(const char* name, uint64_t digest) {
  // Once the record vouches for the page, an open page of that name is discarded so that Close
  // cannot replace the file. The name is marked as written so that Finish and pruning keep it.
  if (run_.options.rebuild != 0 || !keep_record_ || !record_.Current(folder_, name, digest)) return false;
  if (file_.IsOpen() && open_name_ == name) file_.Discard();
  written_.insert(name);
  ++run_.counters.currentcount;
  return true;
}

bool TFolderOutput::MayReplace(const char* name) const {
  char path[kPathBufferSize];
  if (!PathJoin(path, sizeof path, kMaxPath, folder_, name)) return false;
  struct stat info;
  // A missing file may be created, but any other lstat failure refuses. An existing file may be
  // replaced only when the record holds it.
  if (::lstat(path, &info) != 0) return errno == ENOENT;
  return record_.Present() && record_.Holds(folder_, name);
}

bool TFolderOutput::Open(TPageKind kind, const char* name) {
  // Any page still open is dropped first, so only one is open at a time.
  file_.Discard();
  if (!Start(file_, kind, name, open_path_, sizeof open_path_)) return false;
  open_kind_ = kind;
  open_name_ = name;
  return true;
}

bool TFolderOutput::Close(const uint64_t* digest) {
  // False after Current discarded the page or after Open failed.
  if (!file_.IsOpen()) return false;
  return Commit(file_, open_kind_, open_name_.c_str(), open_path_, digest);
}

bool TFolderOutput::Write(TPageKind kind, const char* name, const std::string& text, const uint64_t* digest) {
  // Uses its own TPageFile, so a whole page can go out while a piece-by-piece page is open.
  TPageFile file;
  char path[kPathBufferSize];
  if (!Start(file, kind, name, path, sizeof path)) return false;
  file.Write(text);
  return Commit(file, kind, name, path, digest);
}

bool TFolderOutput::Wrote(const char* name) const {
  return written_.count(name) != 0;
}

void TFolderOutput::PruneUnwritten() {
  char path[kPathBufferSize];
  for (const TPageRecord::TEntry& entry : record_.Entries()) {
    const char* name = entry.name.c_str();
    // A file is deleted only when this run did not write it and the record still holds it; a name
    // whose path does not fit is left in place.
    if (Wrote(name) || !record_.Holds(folder_, name)) continue;
    if (PathJoin(path, sizeof path, kMaxPath, folder_, name)) ::unlink(path);
  }
}

void TFolderOutput::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!keep_record_) return;
  // What this run wrote, and what earlier runs wrote that is still as they left it.
  TPageRecord kept;
  for (const TPageRecord::TEntry& entry : record_.Entries()) {
    // Entries whose file is gone or no longer matches drop out of the new record.
    if (Wrote(entry.name.c_str()) || record_.Holds(folder_, entry.name.c_str())) kept.Set(entry);
  }
  kept.Write(folder_);
}
