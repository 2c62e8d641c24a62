/*
 * Counts a run's failures and warnings per kind and keeps the first entries of each, with path and
 * reason. The counters are atomics, so totals can be read without the lock. The kept lists and
 * their lengths are changed and copied only under mutex_. Each warning's action text comes from
 * kWarningActions by its enumeration value.
 */
#include "engine/run/run_report.h"

#include <iterator>

#include <cstdio>
#include <cstring>

namespace {

// Indexed by TRunWarning's value, so the order must follow the enumeration. The static_assert
// checks only the count, not the order.
constexpr const char* kWarningActions[] = {"cannot list", "not entered", "skipped", "cannot read", "left out",
                                           "not used", "text left out", "left out in", "not replaced",
                                           "no download"};
static_assert(std::size(kWarningActions) == static_cast<size_t>(kRunWarningKinds),
              "one action per warning kind");

void CopyText(char* out, size_t capacity, const char* text) {
  // snprintf cuts a long text to the buffer and terminates it; a null text becomes empty.
  std::snprintf(out, capacity, "%s", text != nullptr ? text : "");
}

}  // namespace

const char* ErrorText(int error) {
  if (error == 0) return "unknown error";
  // strerrordesc_np returns a constant description, with no shared buffer to overwrite. An unknown
  // number gives null, which falls back to the same text as 0.
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? text : "unknown error";
}

void TRunReport::Keep(TRunEntry* list, int* kept, const char* action, const char* path, int error,
                      const char* reason) {
  // Past kKeptEntries only the counter grows: the 21st warning is counted, but its path is not
  // kept.
  if (*kept >= kKeptEntries) return;
  TRunEntry& entry = list[(*kept)++];
  entry.action = action;
  CopyText(entry.path, sizeof entry.path, path);
  CopyText(entry.reason, sizeof entry.reason, reason != nullptr ? reason : ErrorText(error));
}

void TRunReport::AddFailure(TRunFailure what, const char* path, int error, const char* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failures_[Index(what)];
  Keep(kept_failures_, &failures_kept_, "cannot write", path, error, reason);
}

void TRunReport::AddWarning(TRunWarning what, const char* path, int error, const char* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++warnings_[Index(what)];
  Keep(kept_warnings_, &warnings_kept_, kWarningActions[Index(what)], path, error, reason);
}

int32_t TRunReport::FailureCount() const {
  int32_t total = 0;
  // Each kind is loaded separately, so while other threads are adding, the sum may mix counts from
  // slightly different moments.
  for (const auto& count : failures_) total += count.load();
  return total;
}

int32_t TRunReport::WarningCount() const {
  int32_t total = 0;
  for (const auto& count : warnings_) total += count.load();
  return total;
}

bool TRunReport::KeptFailure(int index, TRunEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= failures_kept_) return false;
  *out = kept_failures_[index];
  return true;
}

bool TRunReport::KeptWarning(int index, TRunEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= warnings_kept_) return false;
  *out = kept_warnings_[index];
  return true;
}
