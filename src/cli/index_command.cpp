// vellumcast-cli index: one run of the same worker the window runs, with a
// live progress line on a terminal and the three counters at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <string>

#include "cli/commands.h"
#include "cli/index_options.h"
#include "cli/option_parser.h"
#include "engine/run/catalog_filter.h"
#include "engine/store/first_page.h"
#include "engine/store/generated_names.h"
#include "engine/run/image_order.h"
#include "engine/publish/original_copies.h"
#include "engine/run/run_report.h"
#include "engine/classic/template_reader.h"
#include "engine/modern/theme.h"
#include "engine/publish/output_check.h"
#include "engine/run/thread_vellumcast.h"
#include "support/path_util.h"

namespace {

// Help lines come after the member pointers, so a row may leave them out.
constexpr TIndexOption kIndexOptions[] = {
    {"cellwidth", TOptionKind::kCount, &TIndexOptions::cellwidth, "cell width in pixels, 1 or more"},
    {"cellheight", TOptionKind::kCount, &TIndexOptions::cellheight, "cell height in pixels, 1 or more"},
    {"cellsperrow", TOptionKind::kCount, &TIndexOptions::cellsperrow, "cells per table row, 1 or more"},
    {"rowsperpage", TOptionKind::kInteger, &TIndexOptions::rowsperpage,
     "rows per page (classic style; the modern one takes --per-page); 0 or less: one page per folder"},
    {"sort", TOptionKind::kChoice01, &TIndexOptions::sort,
     "subfolder list: 0 alphabetical, 1 by image count"},
    {"createthumbs", TOptionKind::kFlag, &TIndexOptions::createthumbs,
     "write JPEG thumbnails into quarto_tn"},
    {"thumbwhite", TOptionKind::kByteFlag, &TIndexOptions::thumbwhite,
     "white thumbnail background (off: black)"},
    {"straightforward", TOptionKind::kFlag, &TIndexOptions::straightforward,
     "decode each thumbnail in full, one by one"},
    {"hlinks", TOptionKind::kFlag, &TIndexOptions::hlinks, "subfolder lists and redirect pages"},
    {"blinks", TOptionKind::kFlag, &TIndexOptions::blinks, "Up Level links and back-link pages"},
    {"centertable", TOptionKind::kFlag, &TIndexOptions::centertable, "centre the image table"},
    {"centertitle", TOptionKind::kFlag, &TIndexOptions::centertitle, "centre the title"},
    {"centerfooter", TOptionKind::kFlag, &TIndexOptions::centerfooter, "centre the footer text"},
    {"centernavbar", TOptionKind::kFlag, &TIndexOptions::centernavbar, "centre the navigation bar"},
    {"dirfirstpageonly", TOptionKind::kFlag, &TIndexOptions::dirfirstpageonly,
     "subfolder list on a folder's first page only"},
    {"includefilenames", TOptionKind::kFlag, &TIndexOptions::includefilenames,
     "file name under each image"},
    {"title", TOptionKind::kText, &TIndexOptions::title, "heading of every page"},
    {"footertext", TOptionKind::kText, &TIndexOptions::footertext, "footer of every page"},
    {"headertemplate", TOptionKind::kText, &TIndexOptions::headertemplate,
     "HTML file whose head and body start begin every page", "FILE"},
    {"footertemplate", TOptionKind::kText, &TIndexOptions::footertemplate,
     "HTML file whose body ends every page", "FILE"},
    {"follow-links", TOptionKind::kFlag, &TIndexOptions::followlinks,
     "enter symbolic links to folders outside FOLDER"},
    {"rebuild", TOptionKind::kFlag, &TIndexOptions::rebuild,
     "decode every thumbnail and write every file afresh"},
    {"prune", TOptionKind::kFlag, &TIndexOptions::prune,
     "remove generated files a folder no longer has (on with the modern style)"},
    {"style", TOptionKind::kStyle, &TIndexOptions::style,
     "classic tables, or modern pages for phones with a viewer page per photo", "classic|modern"},
    {"theme", TOptionKind::kText, &TIndexOptions::theme,
     "modern pages from the templates and style in DIR where it has them (see 'theme export')", "DIR"},
    {"crop", TOptionKind::kFlag, &TIndexOptions::crop,
     "modern thumbnails fill their cell, the overflow cut (off: fitted inside it)"},
    {"row-height", TOptionKind::kInteger, &TIndexOptions::rowheight,
     "modern style: height of a row of photos, 80 to 600 pixels (60% of it on phones)", "PX", nullptr, kMinRowHeight,
     kMaxRowHeight},
    {"per-page", TOptionKind::kInteger, &TIndexOptions::perpage,
     "modern style: photos per folder page; 0: one page per folder"},
    {"firstpage", TOptionKind::kPageName, &TIndexOptions::firstpage,
     "file name of each folder's first page, e.g. index.html", "NAME"},
    {"formats", TOptionKind::kNamed, &TIndexOptions::formats,
     "classic: .gif .jpg .bmp; all: every readable format (all with the modern style)", "classic|all",
     ParseCatalogFormats},
    {"order", TOptionKind::kNamed, &TIndexOptions::order,
     "image order: byte order of names, img2 before img10, or date taken (natural with the modern style)",
     "name|natural|date", ParseImageOrder},
    {"exclude", TOptionKind::kPatterns, {},
     "leave out files and folders whose name matches (* and ?, any case); repeatable", "PATTERN"},
    {"skiphidden", TOptionKind::kFlag, &TIndexOptions::skiphidden,
     "leave out .hidden, @eaDir and #recycle folders (on with the modern style)"},
    {"output", TOptionKind::kFolder, &TIndexOptions::outputpath,
     "write the catalog into DIR, mirroring FOLDER, and leave FOLDER untouched", "DIR"},
    {"images", TOptionKind::kNamed, &TIndexOptions::images,
     "with --output, pages reach the photos by relative links, copies or hard links beside them",
     "link|copy|hardlink", ParseImagesMode},
    {"captions", TOptionKind::kNamed, &TIndexOptions::captions,
     "cell captions: auto (modern: a photo's title or caption, classic: file names), title (both styles), "
     "or file names",
     "auto|title|name", ParseCaptionsMode},
    {"show-location", TOptionKind::kFlag, &TIndexOptions::showlocation,
     "show where a photo was taken (its coordinates and a map link) on its viewer page"},
    {"strip-location", TOptionKind::kFlag, &TIndexOptions::striplocation,
     "with --output and --images=copy, copies of the photos leave out their GPS tags"},
    {"video", TOptionKind::kNamed, &TIndexOptions::video,
     "modern style: videos linked as they are, a web copy of those browsers do not play (minutes of CPU per "
     "minute of video), or left out",
     "link|transcode|off", ParseVideoMode},
    {"video-max-side", TOptionKind::kCount, &TIndexOptions::videomaxside,
     "long side of a video's web copy at most PX (smaller videos keep their size), 16 to 8192", "PX", nullptr,
     16, 8192},
    {"video-time-limit", TOptionKind::kCount, &TIndexOptions::videotimelimit,
     "a web copy may take at most SECONDS per minute of video, else the original is linked", "SECONDS", nullptr,
     1, 86400},
    {"base-url", TOptionKind::kText, &TIndexOptions::baseurl,
     "modern style: the http(s) address the catalog will be served from; adds previews, feed.xml and sitemap.xml",
     "URL"},
    {"zip", TOptionKind::kFlag, &TIndexOptions::zip,
     "modern style: a \"Download all\" link on each album to a ZIP of its originals"},
    {"zip-max-mb", TOptionKind::kCount, &TIndexOptions::zipmaxmb,
     "albums whose originals exceed N MiB together get no ZIP", "N"},
    {"slideshow", TOptionKind::kCount, &TIndexOptions::slideshow,
     "modern style: seconds each photo stays in a viewer page's slideshow, 1 to 60", "SECONDS", nullptr, 1, 60},
    {"download", TOptionKind::kNamed, &TIndexOptions::download,
     "modern style: a viewer page's Download link fetches the original, or the web copy when there is one",
     "original|web", ParseDownloadMode},
};

// Accepts only a base-10 whole number with nothing after it; strtol skips leading white space and
// takes a sign, so ' 42' and '-7' pass while '', '42x' and '4.5' fail.
bool ParseInt32(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  // strtol sets errno only on a range error, so a stale value left by an earlier call must be
  // cleared, or a good number would be refused.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The int32 bounds matter where long is 64 bits: '3000000000' parses without errno but exceeds
  // INT32_MAX, so it is refused.
  if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

// Returned as a span over the static table, so positions are stable; IndexSyntax and
// PrepareIndexRun rely on the row order to map parser indices back to rows.
std::span<const TIndexOption> IndexOptions() { return kIndexOptions; }

namespace {

// The settings key of an option: its name without dashes ("follow-links" is
// stored as "followlinks").
bool SameOptionName(const std::string& name, const char* option) {
  // Walks the row's name, skipping a dash only where name has none at that point, and matches
  // every other character exactly, case included. Both 'follow-links' and 'followlinks' fit the
  // row 'follow-links', while 'followlinksx' fails because name must be used up at the end.
  size_t i = 0;
  for (const char* p = option; *p != '\0'; ++p) {
    if (*p == '-' && (i >= name.size() || name[i] != '-')) continue;
    if (i >= name.size() || name[i] != *p) return false;
    ++i;
  }
  return i == name.size();
}

}  // namespace

// Returns the first row in table order whose name fits, or nullptr; 'outputpath' is sent to the
// 'output' row by one recursive call.
const TIndexOption* FindIndexOption(const std::string& name) {
  // The window keeps the output folder under the key "outputpath".
  if (name == "outputpath") return FindIndexOption("output");
  for (const TIndexOption& option : kIndexOptions) {
    if (SameOptionName(name, option.name)) return &option;
  }
  return nullptr;
}

int32_t OptionNumber(const TIndexOptions& options, const TIndexOption& option) {
  // std::visit hands the lambda whichever member pointer the row holds, and if constexpr picks the
  // branch per type at compile time. Text rows and the patterns row (monostate) give 0; every
  // number, bool or enum field is read and cast to int32_t.
  return std::visit(
      [&](auto field) -> int32_t {
        using TField = decltype(field);
        if constexpr (std::is_same_v<TField, std::monostate> ||
                      std::is_same_v<TField, std::string TIndexOptions::*>) {
          return 0;
        } else {
          return static_cast<int32_t>(options.*field);
        }
      },
      option.field);
}

void SetOptionNumber(TIndexOptions& options, const TIndexOption& option, int32_t number) {
  // A bool field stores number != 0. int32_t and enum fields get number cast to their own type
  // with no range test, which is why ApplyIndexOption checks before calling. Text and monostate
  // rows are not touched.
  std::visit(
      [&](auto field) {
        using TField = decltype(field);
        if constexpr (std::is_same_v<TField, bool TIndexOptions::*>) {
          options.*field = number != 0;
        } else if constexpr (!std::is_same_v<TField, std::monostate> &&
                             !std::is_same_v<TField, std::string TIndexOptions::*>) {
          using TValue = std::remove_reference_t<decltype(options.*field)>;
          options.*field = static_cast<TValue>(number);
        }
      },
      option.field);
}

const std::string& OptionText(const TIndexOptions& options, const TIndexOption& option) {
  // A reference is returned, so rows without text need a static empty string that outlives the
  // call instead of a temporary.
  static const std::string kNone;
  const auto* text = std::get_if<std::string TIndexOptions::*>(&option.field);
  return text != nullptr ? options.**text : kNone;
}

// Text-like kinds are settled in the first switch and return at once. The other kinds fall through
// to number parsing, then to range checks by kind. A value is stored only after all its checks
// pass, so on false the options keep what they held.
bool ApplyIndexOption(TIndexOptions& options, const TIndexOption& option, const std::string& value,
                      std::string* error) {
  switch (option.kind) {
    case TOptionKind::kText:
      // std::get relies on each kText, kFolder and kPageName row pointing at a std::string member;
      // any other alternative would make it throw std::bad_variant_access.
      options.*std::get<std::string TIndexOptions::*>(option.field) = value;
      return true;
    case TOptionKind::kFolder:
      // An empty value would put the catalog among the photos: a variable
      // left unset (--output="$SITE") must not do that silently.
      if (value.empty()) {
        *error = "needs a folder; an empty one would write the catalog into the photo tree";
        return false;
      }
      options.*std::get<std::string TIndexOptions::*>(option.field) = value;
      return true;
    case TOptionKind::kPageName:
      if (!IsValidFirstPageName(value.c_str())) {
        *error = "must be a file name of letters, digits, '.', '-' and '_' ending in .html or .htm that names "
                 "no other generated page, not '" + value + "'";
        return false;
      }
      options.*std::get<std::string TIndexOptions::*>(option.field) = value;
      return true;
    case TOptionKind::kStyle:
      // Words and digits are both taken and compared exactly: 'modern' and '1' store kStyleModern,
      // while 'Modern' is refused.
      if (value == "classic" || value == "0") {
        SetOptionNumber(options, option, kStyleClassic);
      } else if (value == "modern" || value == "1") {
        SetOptionNumber(options, option, kStyleModern);
      } else {
        *error = "must be classic or modern (0 or 1), not '" + value + "'";
        return false;
      }
      return true;
    case TOptionKind::kPatterns:
      if (value.empty()) {
        *error = "needs a pattern";
        return false;
      }
      // Each value appends, so a repeated --exclude adds patterns; nothing here clears earlier
      // ones.
      options.exclude.push_back(value);
      return true;
    case TOptionKind::kNamed:
      // The row's parse function turns the word into its number; value_name, such as
      // 'classic|all', names the accepted words in the error.
      if (int32_t named = 0; option.parse(value.c_str(), &named)) {
        SetOptionNumber(options, option, named);
      } else {
        *error = std::string("must be ") + option.value_name + ", not '" + value + "'";
        return false;
      }
      return true;
    default:
      break;
  }
  const bool on_off = option.kind == TOptionKind::kFlag || option.kind == TOptionKind::kByteFlag;
  // OnOffDigit is asked only for flag kinds. When it recognises the value it returns a pointer to
  // a digit character; otherwise the text must parse as a whole int32.
  const char* digit = on_off ? OnOffDigit(value) : nullptr;
  int32_t number = 0;
  if (digit == nullptr && !ParseInt32(value, &number)) {
    *error = std::string(on_off ? "must be 0 or 1" : "needs a whole number") + ", not '" + value + "'";
    return false;
  }
  // The digit character minus '0' gives its value, so '1' gives 1.
  if (digit != nullptr) number = digit[0] - '0';
  switch (option.kind) {
    case TOptionKind::kCount:
    case TOptionKind::kInteger:
      // A count row without its own range (low >= high, as when both stay 0) must be 1 or more, so
      // --cellwidth=0 fails here. A ranged count such as slideshow, 1 to 60, is checked by the
      // next test instead.
      if (option.kind == TOptionKind::kCount && number < 1 && option.low >= option.high) {
        *error = "must be 1 or more";
        return false;
      }
      // Bounds are inclusive and apply only when a row sets low < high; unranged kInteger rows
      // such as rowsperpage and per-page take any int32, negatives included.
      if (option.low < option.high && (number < option.low || number > option.high)) {
        *error = "must be " + std::to_string(option.low) + " to " + std::to_string(option.high) + ", not '" + value +
                 "'";
        return false;
      }
      break;
    case TOptionKind::kFlag:
    case TOptionKind::kByteFlag:
    case TOptionKind::kChoice01:
      // kChoice01 from a command line or configuration file must be exactly 0 or 1; values from
      // the window's settings are first clamped by ApplyWindowChoice.
      if (number != 0 && number != 1) {
        *error = "must be 0 or 1";
        return false;
      }
      // A byte flag is widened to 0 or 255, so --thumbwhite=1 hands 255 to SetOptionNumber.
      if (option.kind == TOptionKind::kByteFlag) number *= 255;
      break;
    default:
      break;
  }
  SetOptionNumber(options, option, number);
  return true;
}

namespace {

// Notifications from the worker thread, never waited for. Progress does not
// wake the main thread: it refreshes the progress line ten times a second.
class TCliOwner : public TOwnerWindow {
 public:
  // Only WM_INDEX_DONE is acted on. The flag is stored before the semaphore is released, so the
  // main loop, once woken, already reads Done() as true. Other messages are dropped without waking
  // anyone.
  void Post(uint32_t message) override {
    if (message != WM_INDEX_DONE) return;
    done_.store(true);
    wake_.release();
  }
  bool Done() const { return done_.load(); }
  // The result is ignored: a timeout is the usual outcome, and Done() is what ends the loop.
  void WaitBriefly() { (void)wake_.try_acquire_for(std::chrono::milliseconds(100)); }

 private:
  std::atomic<bool> done_{false};
  // Starts at 0, so WaitBriefly blocks until Post releases it or the 100 ms pass.
  std::counting_semaphore<INT_MAX> wake_{0};
};

// The signal that asked the run to end (0: none yet).
volatile std::sig_atomic_t g_interrupted = 0;

// Only stores the signal number in a volatile sig_atomic_t, a write a signal handler may make;
// RunIndexCommand polls it.
void OnInterrupt(int signal_number) { g_interrupted = signal_number; }

// Ctrl-C, a polite kill and a closed terminal all end a run the same way:
// like Cancel, with the counters printed and exit status 128 + the signal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Derived from the array, so adding a signal to kStopSignals extends both loops in
// TStopSignalHandlers.
constexpr size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct TStopSignalHandlers {
  // The action each signal had before Install, in kStopSignals order, for Restore to put back.
  struct sigaction previous[kStopSignalCount] = {};

  void Install() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // No other signals are blocked while OnInterrupt runs.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
    for (size_t i = 0; i < kStopSignalCount; ++i) ::sigaction(kStopSignals[i], &action, &previous[i]);
  }
  void Restore() {
    for (size_t i = 0; i < kStopSignalCount; ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
  }
};

// Folders walked, images written, their rate and the time so far, on one
// line that each refresh overwrites.
void ShowProgress(const TThreadVellumcast& worker, std::chrono::steady_clock::time_point started) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The images shown are filecount less videocount; 120 and 5 give 115.
  const int32_t images = worker.counters.filecount.load() - worker.counters.videocount.load();
  // Under 0.05 s the rate stays 0 rather than a huge figure from a near-zero divisor.
  const double rate = seconds > 0.05 ? images / seconds : 0.0;
  const long whole = static_cast<long>(seconds);
  // Videos are counted apart once there are any; a web copy under way shows how far it is.
  char videos[64] = "";
  const int32_t video_count = worker.counters.videocount.load();
  const int32_t copying = worker.counters.videoprogress.load();
  // videoprogress is negative while no web copy is under way; otherwise it is divided by 10 for
  // the percentage, so 537 shows as 53%.
  if (copying >= 0) {
    std::snprintf(videos, sizeof videos, "  Videos: %d (web copy %d%%)", video_count, copying / 10);
  } else if (video_count > 0) {
    std::snprintf(videos, sizeof videos, "  Videos: %d", video_count);
  }
  // The leading carriage return goes back to the start of the line, and the trailing spaces cover
  // what a longer earlier line left. The elapsed time splits whole seconds, so 3725 shows as
  // 1:02:05.
  std::fprintf(stderr, "\rFolders: %d  Images: %d%s  %.1f images/s  %ld:%02ld:%02ld elapsed   ",
               worker.counters.dircount.load(), images, videos, rate, whole / 3600, whole / 60 % 60, whole % 60);
  std::fflush(stderr);
}

// Exit status of a run that could not write some of its output.
constexpr int kExitNotWritten = 3;

// One stderr line per kept entry, then how many more there were.
void PrintReportEntries(const TRunReport& report, bool failures) {
  // Asks the report for kept entries by index until it returns false, printing one stderr line
  // each. When the report's total is higher, one more line gives the rest: 250 failures with 100
  // kept print 100 lines and '150 more files could not be written'.
  const char* prefix = failures ? "" : "warning: ";
  TRunEntry entry;
  int shown = 0;
  while (failures ? report.KeptFailure(shown, &entry) : report.KeptWarning(shown, &entry)) {
    std::fprintf(stderr, "vellumcast-cli: %s%s %s: %s\n", prefix, entry.action, entry.path, entry.reason);
    ++shown;
  }
  const int32_t total = failures ? report.FailureCount() : report.WarningCount();
  if (total > shown) {
    std::fprintf(stderr, "vellumcast-cli: %s%d more %s\n", prefix, total - shown,
                 failures ? "files could not be written" : "warnings");
  }
}

}  // namespace

// Every refusal comes before the worker starts or any signal handler changes. Help and version
// exit 0, and PrepareIndexRun's refusals exit with their own status. A missing or over-long folder
// exits 1; overlapping output, unreadable templates or a theme that fails to load exit 2.
int RunIndexCommand(int argc, char** argv) {
  TThreadVellumcast worker;
  // PrepareIndexRun writes straight into worker.options, so the worker runs with the merged
  // defaults, settings, configuration file and command line.
  const TIndexRequest request = PrepareIndexRun(argc, argv, worker.options);
  if (request.show_help) {
    PrintIndexHelp(stdout);
    return 0;
  }
  if (request.show_version) {
    PrintVersion();
    return 0;
  }
  if (request.exit_code >= 0) {
    std::fprintf(stderr, "vellumcast-cli index: %s\n", request.message.c_str());
    // Only a usage error, status 2, adds the --help hint.
    if (request.exit_code == 2) std::fputs("Try 'vellumcast-cli index --help'.\n", stderr);
    return request.exit_code;
  }
  const char* folder = request.folder.c_str();
  struct stat info;
  // stat follows symbolic links, so a link to a folder passes as a folder.
  if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "vellumcast-cli index: '%s' does not exist or is not a folder\n", folder);
    return 1;
  }
  // The length test compares strlen with kMaxFolderPath and comes after stat, so a long path that
  // does not exist is reported as missing.
  if (std::strlen(folder) > kMaxFolderPath) {
    std::fprintf(stderr, "vellumcast-cli index: folder path longer than %zu characters\n", kMaxFolderPath);
    return 1;
  }
  std::string overlap;
  // OutputFolderKeepsApart compares FOLDER with --output, which may be empty, and fills overlap
  // with the reason when they clash; that refusal uses the usage status 2.
  if (!OutputFolderKeepsApart(folder, worker.options.outputpath.c_str(), &overlap)) {
    std::fprintf(stderr, "vellumcast-cli index: %s\n", overlap.c_str());
    return 2;
  }
  // Room for a path of kPathBufferSize plus 128 bytes of message; the size is passed along with
  // the buffer.
  char unreadable[kPathBufferSize + 128];
  if (DescribeUnreadableTemplate(worker.options.headertemplate.c_str(), worker.options.footertemplate.c_str(), unreadable,
                                 sizeof unreadable)) {
    std::fprintf(stderr, "vellumcast-cli index: %s\n", unreadable);
    return 2;
  }
  // A theme that does not load is refused before anything is written.
  if (!worker.options.theme.empty()) {
    // The loaded theme is discarded at the end of this block; only whether it loads decides.
    TModernTheme theme;
    TThemeError error;
    if (!theme.Load(worker.options.theme, &error)) {
      std::fprintf(stderr, "vellumcast-cli index: theme: %s\n", error.Describe().c_str());
      return 2;
    }
  }
  // Set only after every check, so path holds the folder tested above, which may come from the
  // window's saved settings rather than the command line.
  worker.options.path = folder;
  if (request.verbosity > 1) {
    for (const std::string& source : request.sources) std::fprintf(stderr, "Settings from %s\n", source.c_str());
  }
  TCliOwner owner;
  // owner lives in this frame until after worker.WaitFor, so the pointer the worker posts through
  // stays valid for the whole run.
  worker.ownerwindow = &owner;

  TStopSignalHandlers handlers;
  // Installed before the worker starts, so a signal at any moment of the run is caught; every
  // return after this point restores them, the start failure included.
  handlers.Install();

  // Progress is drawn only when not quiet and stderr is a terminal, so a log written to a file
  // gets no carriage-return lines.
  const bool live = request.verbosity > 0 && ::isatty(STDERR_FILENO) != 0;
  const auto started = std::chrono::steady_clock::now();
  bool interrupted = false;
  if (!worker.Start()) {
    std::fprintf(stderr, "vellumcast-cli index: cannot start the worker thread\n");
    handlers.Restore();
    return 1;
  }
  // The loop ends only on the done message: an interrupt calls Terminate once and keeps waiting,
  // so the counters printed afterwards are the run's final ones.
  while (!owner.Done()) {
    owner.WaitBriefly();
    if (g_interrupted != 0 && !interrupted) {
      interrupted = true;
      worker.Terminate();
    }
    if (live) ShowProgress(worker, started);
  }
  worker.WaitFor();
  handlers.Restore();
  // A signal that lands after the loop's last check still marks the run interrupted.
  if (g_interrupted != 0) interrupted = true;
  if (live) {
    // One last refresh shows the final counters, then a newline ends the line that was being
    // overwritten.
    ShowProgress(worker, started);
    std::fputc('\n', stderr);
  }
  const bool quiet = request.verbosity == 0;
  // -q hides warnings, but failures always print.
  if (!quiet) PrintReportEntries(worker.report, false);
  PrintReportEntries(worker.report, true);
  if (interrupted) std::fprintf(stderr, "vellumcast-cli index: interrupted\n");
  // Per the message, firstpagekept counts folders whose requested first-page name is taken by a
  // file no run wrote; those folders get kFirstPageName as their first page instead.
  if (!quiet && worker.counters.firstpagekept.load() > 0) {
    std::fprintf(stderr,
                 "vellumcast-cli index: warning: %d folder(s) hold a file named %s that no run wrote; "
                 "their first page is %s\n",
                 worker.counters.firstpagekept.load(), worker.options.firstpage.c_str(), kFirstPageName);
  }
  if (!quiet && worker.counters.skipped_undisplayable.load() > 0) {
    std::fprintf(stderr,
                 "vellumcast-cli index: images left out: %d; no browser shows them (HEIC/HEIF, TIFF, Targa, "
                 "FITS); --createthumbs=1 makes thumbnails for them\n",
                 worker.counters.skipped_undisplayable.load());
  }
  if (request.verbosity > 0) {
    std::printf("Directories Processed: %d\nFiles Processed: %d\nIndices Created: %d\n",
                worker.counters.dircount.load(), worker.counters.filecount.load(), worker.counters.indexcount.load());
  }
  if (request.verbosity > 1) {
    // Thumbnails decoded from their source images, and reused from earlier runs.
    std::printf("decoded %d, reused %d\n", worker.counters.decodedcount.load(), worker.counters.reusedcount.load());
    // Videos apart, once a run has any.
    if (worker.counters.videocount.load() > 0) {
      std::printf("videos %d, transcoded %d\n", worker.counters.videocount.load(),
                  worker.counters.transcodedcount.load());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // This rate divides filecount, videos included, unlike the progress line, which counts images
    // only.
    std::printf("Time: %.2f s, %.1f images/s\n", seconds, seconds > 0 ? worker.counters.filecount.load() / seconds : 0.0);
  }
  std::fflush(stdout);
  // An interrupt outranks failures: the status is 128 plus the signal number, so 130 for SIGINT
  // where SIGINT is 2.
  if (interrupted) return 128 + static_cast<int>(g_interrupted);
  return worker.report.FailureCount() > 0 ? kExitNotWritten : 0;
}
