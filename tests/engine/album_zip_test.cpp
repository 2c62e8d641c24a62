// The modern album's "Download all" ZIP (--zip): read back with libzip it
// holds exactly the album's originals in page order, stored; an unchanged
// re-run leaves it alone, a changed, added or removed photo makes it again;
// prune, clean and the size cap take it away; an original the run may not
// read gives none; with an output folder it lies beside the pages.

#include <dirent.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/clean.h"
#include "fixtures/child_run.h"
#include "fixtures/image_writers.h"
#include "fixtures/tree_writer.h"
#include "run_helpers.h"

namespace {

constexpr const char* kZip = "quarto_tn/vellumcast-album.zip";
constexpr const char* kRecord = "quarto_tn/vellumcast-album.list";

struct TZipEntry {
  std::string name;
  std::string bytes;
  bool stored = false;
};

// The entries of the ZIP at `path`, in archive order; `ok` false when libzip
// cannot open it or read an entry whole.
std::vector<TZipEntry> ReadZip(const std::string& path, bool* ok) {
  *ok = false;
  std::vector<TZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  bool whole = true;
  for (zip_int64_t i = 0; i < count && whole; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_file_t* file = nullptr;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
        (file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) == nullptr) {
      whole = false;
      break;
    }
    TZipEntry entry;
    entry.name = stat.name;
    entry.stored = stat.comp_method == ZIP_CM_STORE;
    entry.bytes.resize(static_cast<size_t>(stat.size));
    whole = zip_fread(file, entry.bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_close(archive);
  *ok = whole;
  return entries;
}

struct TStamp {
  ino_t inode = 0;
  int64_t mtime_ns = -1;
  bool operator==(const TStamp&) const = default;
};

TStamp StampOf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

int OpenToAll(const char* path, const struct stat* info, int type, struct FTW*) {
  if (type == FTW_SL) return 0;
  return ::chmod(path, S_ISDIR(info->st_mode) ? 0777 : 0666);
}

// The names in `folder` starting with `prefix`.
std::vector<std::string> NamesIn(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

void Modern(TThreadVellumcast& worker) {
  worker.options.style = kStyleModern;
  worker.options.createthumbs = 1;
  worker.options.prune = kSwitchOn;
  worker.options.formats = kFormatsAll;
  worker.options.order = kOrderNatural;
  worker.options.zip = true;
}

class AlbumZipTest : public TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    WriteTrip();
  }

  void WriteTrip() {
    // Natural order puts img2 before img10; the subfolder's photo is not the album's.
    ASSERT_TRUE(WriteTestBmp24(Path("trip/img10.bmp"), 24, 16));
    ASSERT_TRUE(WriteTestGif(Path("trip/img2.gif"), 20, 30));
    ASSERT_TRUE(WriteTestJpeg(Path("trip/\xC3\xA9t\xC3\xA9.jpg"), 32, 24));
    ASSERT_TRUE(WriteTestBmp24(Path("trip/later/d.bmp"), 8, 8));
  }

  TRunResult Run(const std::function<void(TThreadVellumcast&)>& more = {}) {
    return RunIndex(Path("trip"), [&](TThreadVellumcast& worker) {
      Modern(worker);
      if (more) more(worker);
    });
  }

  // The ZIP at `zip` holds exactly the originals `names` of `folder`, in that order, stored.
  void ExpectZipHolds(const std::string& zip, const std::string& folder, const std::vector<std::string>& names) {
    bool ok = false;
    const std::vector<TZipEntry> entries = ReadZip(Path(zip), &ok);
    ASSERT_TRUE(ok) << zip;
    ASSERT_EQ(entries.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(entries[i].name, names[i]);
      EXPECT_TRUE(entries[i].stored) << names[i];
      EXPECT_EQ(entries[i].bytes, ReadFileBytes(Path(folder + "/" + names[i]))) << names[i];
    }
  }
};

const std::vector<std::string> kTripNames = {"img2.gif", "img10.bmp", "\xC3\xA9t\xC3\xA9.jpg"};

TEST_F(AlbumZipTest, HoldsTheAlbumsOriginalsInPageOrderStoredAndIsLinked) {
  const TRunResult run = Run();
  ASSERT_EQ(run.failures, 0) << run.failure_lines[0];
  ExpectZipHolds(std::string("trip/") + kZip, "trip", kTripNames);
  ExpectZipHolds(std::string("trip/later/") + kZip, "trip/later", {"d.bmp"});
  const std::string page = Page("trip/vellumcast.html");
  EXPECT_NE(page.find("<p class=\"vc-download\"><a href=\"quarto_tn/vellumcast-album.zip\" download=\"trip.zip\">"
                      "Download all</a></p>"),
            std::string::npos);
  EXPECT_NE(Page("trip/later/vellumcast.html").find("download=\"later.zip\""), std::string::npos);
  // Off (the default): no ZIP and no link.
  TScratchDir other("vc-zip-off");
  ASSERT_TRUE(WriteTestBmp24(other.Join("a.bmp"), 8, 8));
  const TRunResult off = RunIndex(other.path(), [](TThreadVellumcast& worker) {
    Modern(worker);
    worker.options.zip = false;
  });
  EXPECT_EQ(off.failures, 0);
  EXPECT_FALSE(FileExists(other.Join(kZip)));
  EXPECT_EQ(ReadFileBytes(other.Join("vellumcast.html")).find("vc-download"), std::string::npos);
}

TEST_F(AlbumZipTest, TheClassicStyleMakesNone) {
  const TRunResult run = RunIndex(Path("trip"), [](TThreadVellumcast& worker) { worker.options.zip = true; });
  EXPECT_EQ(run.failures, 0);
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
}

TEST_F(AlbumZipTest, AnUnchangedRerunLeavesTheZipAsItIs) {
  ASSERT_EQ(Run().failures, 0);
  const TStamp zip = StampOf(Path(std::string("trip/") + kZip));
  const TStamp record = StampOf(Path(std::string("trip/") + kRecord));
  ASSERT_NE(zip.mtime_ns, -1);
  const TRunResult again = Run();
  EXPECT_EQ(again.failures, 0);
  EXPECT_EQ(StampOf(Path(std::string("trip/") + kZip)), zip);
  EXPECT_EQ(StampOf(Path(std::string("trip/") + kRecord)), record);
  EXPECT_NE(Page("trip/vellumcast.html").find("vc-download"), std::string::npos);
  // --rebuild writes it afresh.
  ASSERT_EQ(Run([](TThreadVellumcast& worker) { worker.options.rebuild = true; }).failures, 0);
  EXPECT_NE(StampOf(Path(std::string("trip/") + kZip)), zip);
}

TEST_F(AlbumZipTest, AChangedAddedOrRemovedPhotoMakesItAgain) {
  struct TCase {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> names;
  };
  const std::vector<TCase> cases = {
      {"changed", [this] { ASSERT_TRUE(WriteTestBmp24(Path("trip/img10.bmp"), 30, 10)); },
       kTripNames},
      {"added", [this] { ASSERT_TRUE(WriteTestGif(Path("trip/img3.gif"), 9, 9)); },
       {"img2.gif", "img3.gif", "img10.bmp", "\xC3\xA9t\xC3\xA9.jpg"}},
      {"removed", [this] { ASSERT_EQ(::unlink(Path("trip/img2.gif").c_str()), 0); },
       {"img10.bmp", "\xC3\xA9t\xC3\xA9.jpg"}},
      // The ZIP itself changed by hand: the record no longer vouches for it.
      {"zip touched", [this] { ASSERT_TRUE(WriteFileBytes(Path(std::string("trip/") + kZip), "x")); },
       kTripNames},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(Path("trip"));
    WriteTrip();
    ASSERT_EQ(Run().failures, 0);
    const TStamp before = StampOf(Path(std::string("trip/") + kZip));
    c.change();
    const TRunResult again = Run();
    EXPECT_EQ(again.failures, 0);
    EXPECT_NE(StampOf(Path(std::string("trip/") + kZip)), before);
    ExpectZipHolds(std::string("trip/") + kZip, "trip", c.names);
  }
}

TEST_F(AlbumZipTest, PruneAndCleanRemoveItByName) {
  ASSERT_EQ(Run().failures, 0);
  // Turned off: pruned with the record; the pages lose the link.
  ASSERT_EQ(Run([](TThreadVellumcast& worker) { worker.options.zip = false; }).failures, 0);
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
  EXPECT_FALSE(Exists(std::string("trip/") + kRecord));
  EXPECT_EQ(Page("trip/vellumcast.html").find("vc-download"), std::string::npos);
  // The album emptied: its ZIP goes with its pages.
  ASSERT_EQ(Run().failures, 0);
  ASSERT_TRUE(Exists(std::string("trip/later/") + kZip));
  ASSERT_EQ(::unlink(Path("trip/later/d.bmp").c_str()), 0);
  ASSERT_EQ(Run().failures, 0);
  EXPECT_FALSE(Exists(std::string("trip/later/") + kZip));
  EXPECT_FALSE(Exists(std::string("trip/later/") + kRecord));
  // Without prune it stays; clean takes it and its record, and a file of another name stays.
  ASSERT_TRUE(Exists(std::string("trip/") + kZip));
  ASSERT_TRUE(WriteFileBytes(Path("trip/quarto_tn/mine.zip"), "user's"));
  DeleteGenerated(Path("trip").c_str());
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
  EXPECT_FALSE(Exists(std::string("trip/") + kRecord));
  EXPECT_TRUE(Exists("trip/quarto_tn/mine.zip"));
}

TEST_F(AlbumZipTest, OverTheCapNoZipNoLinkAndOneWarningNamingTheFolder) {
  // Two photos of 0.6 MiB each exceed a cap of 1 MiB together.
  ASSERT_TRUE(WriteTestBmp24(Path("big/a.bmp"), 512, 410));
  ASSERT_TRUE(WriteTestBmp24(Path("big/b.bmp"), 512, 410));
  const auto cap = [](TThreadVellumcast& worker) {
    Modern(worker);
    worker.options.zipmaxmb = 1;
  };
  TRunResult run = RunIndex(Path("big"), cap);
  EXPECT_EQ(run.failures, 0);
  ASSERT_EQ(run.warnings, 1);
  EXPECT_EQ(run.warning_lines[0], "no download " + Path("big") + ": the originals exceed 1 MiB (--zip-max-mb)");
  EXPECT_FALSE(Exists(std::string("big/") + kZip));
  EXPECT_EQ(Page("big/vellumcast.html").find("vc-download"), std::string::npos);
  // One of them alone fits: then it gets one; grown past the cap again, it is pruned.
  ASSERT_EQ(::unlink(Path("big/b.bmp").c_str()), 0);
  run = RunIndex(Path("big"), cap);
  EXPECT_EQ(run.warnings, 0);
  EXPECT_TRUE(Exists(std::string("big/") + kZip));
  ASSERT_TRUE(WriteTestBmp24(Path("big/b.bmp"), 512, 410));
  run = RunIndex(Path("big"), cap);
  EXPECT_EQ(run.warnings, 1);
  EXPECT_FALSE(Exists(std::string("big/") + kZip));
}

TEST_F(AlbumZipTest, AnOriginalTheRunCannotReadGivesNoZip) {
  ASSERT_EQ(Run().failures, 0);
  ASSERT_TRUE(Exists(std::string("trip/") + kZip));
  ASSERT_TRUE(WriteTestJpeg(Path("trip/x.jpg"), 8, 8));
  // Everything open to an unprivileged user but the new photo.
  ASSERT_EQ(::nftw(dir_.path().c_str(), OpenToAll, 16, FTW_PHYS), 0);
  ASSERT_EQ(::chmod(Path("trip/x.jpg").c_str(), 0), 0);
  const std::string expected = "no download " + Path("trip/x.jpg") + ": Permission denied";
  const TChildRun child = RunInChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      return 98;
    }
    const TRunResult run = Run();
    bool warned = false;
    for (const std::string& line : run.warning_lines) warned = warned || line == expected;
    return run.failures != 0 ? 1 : warned ? 0 : 2;
  });
  if (child.exit_code == 98) GTEST_SKIP() << "could not drop privileges";
  EXPECT_EQ(child.exit_code, 0) << "1: a failure, 2: no warning naming the photo";
  // Neither the old ZIP (pruned) nor a new one, and no link; the subfolder keeps its own.
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
  EXPECT_EQ(NamesIn(Path("trip/quarto_tn"), "vellumcast-album"), std::vector<std::string>{});
  EXPECT_EQ(Page("trip/vellumcast.html").find("vc-download"), std::string::npos);
  EXPECT_TRUE(Exists(std::string("trip/later/") + kZip));
}

// A photo that is a link out of the tree would publish whatever file it
// leads to: its album gets no ZIP unless links are followed.
TEST_F(AlbumZipTest, APhotoLinkedFromOutsideTheTreeGivesNoZip) {
  TScratchDir outside{"vc-zip-outside"};
  ASSERT_TRUE(WriteTestJpeg(outside.Join("secret.jpg"), 8, 8));
  ASSERT_EQ(::symlink(outside.Join("secret.jpg").c_str(), Path("trip/linked.jpg").c_str()), 0);
  TRunResult run = Run();
  const std::string expected =
      "no download " + Path("trip/linked.jpg") + ": a link out of the tree (--follow-links takes it)";
  bool warned = false;
  for (const std::string& line : run.warning_lines) warned = warned || line == expected;
  EXPECT_TRUE(warned);
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
  run = Run([](TThreadVellumcast& worker) { worker.options.followlinks = true; });
  EXPECT_EQ(run.failures, 0);
  ExpectZipHolds(std::string("trip/") + kZip, "trip", {"img2.gif", "img10.bmp", "linked.jpg", "\xC3\xA9t\xC3\xA9.jpg"});
}

TEST_F(AlbumZipTest, WithAnOutputFolderItLiesBesideThePages) {
  const TRunResult run = Run([this](TThreadVellumcast& worker) { worker.options.outputpath = Path("site"); });
  ASSERT_EQ(run.failures, 0) << run.failure_lines[0];
  EXPECT_FALSE(Exists(std::string("trip/") + kZip));
  EXPECT_FALSE(Exists("trip/quarto_tn"));
  ExpectZipHolds(std::string("site/") + kZip, "trip", kTripNames);
  ExpectZipHolds(std::string("site/later/") + kZip, "trip/later", {"d.bmp"});
  EXPECT_NE(Page("site/vellumcast.html").find("href=\"quarto_tn/vellumcast-album.zip\""), std::string::npos);
}

}  // namespace
