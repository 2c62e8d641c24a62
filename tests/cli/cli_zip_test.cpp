// vellumcast-cli index --zip: each modern album gets its "Download all" ZIP;
// --zip-max-mb leaves a large album without one (a warning); an original the
// user cannot read gives no ZIP (a warning); a full disk is "cannot write"
// with exit 3 and leaves no partial ZIP.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "fixtures/image_writers.h"
#include "fixtures/mount_fixtures.h"
#include "fixtures/tree_writer.h"
#include "platform/dir_listing.h"

namespace {

class CliZipTest : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return dir_.Join(relative); }
  TScratchDir dir_{"vc-cli-zip"};
};

// The names in `folder` that start with `prefix`: the ZIP or a temporary file of it.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  TDirListing listing(folder.c_str(), "*.*");
  while (listing.IsOpen() && listing.Next()) {
    if (std::string(listing.Name()).rfind(prefix, 0) == 0) names.push_back(listing.Name());
  }
  return names;
}

TEST_F(CliZipTest, EachAlbumGetsItsZipAndTheCapLeavesALargeOneWithout) {
  ASSERT_TRUE(WriteTestJpeg(At("t/a.jpg"), 40, 30));
  ASSERT_TRUE(WriteTestBmp24(At("t/big/b.bmp"), 512, 410));
  ASSERT_TRUE(WriteTestBmp24(At("t/big/c.bmp"), 512, 410));
  TCliResult r = RunCli({"index", "--style=modern", "--zip", "t"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(FileExists(At("t/quarto_tn/vellumcast-album.zip")));
  EXPECT_TRUE(FileExists(At("t/big/quarto_tn/vellumcast-album.zip")));

  r = RunCli({"index", "--style=modern", "--zip", "--zip-max-mb=1", "t"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "vellumcast-cli: warning: no download t/big: the originals exceed 1 MiB (--zip-max-mb)\n");
  EXPECT_TRUE(FileExists(At("t/quarto_tn/vellumcast-album.zip")));
  EXPECT_FALSE(FileExists(At("t/big/quarto_tn/vellumcast-album.zip")));
  EXPECT_EQ(ReadFileBytes(At("t/big/vellumcast.html")).find("Download all"), std::string::npos);
  EXPECT_NE(ReadFileBytes(At("t/vellumcast.html")).find("Download all"), std::string::npos);

  // Turned off, pruned (prune is on with the modern style); clean takes what is left.
  r = RunCli({"index", "--style=modern", "t"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(FileExists(At("t/quarto_tn/vellumcast-album.zip")));
  r = RunCli({"index", "--style=modern", "--zip", "t"}, dir_.path());
  ASSERT_TRUE(FileExists(At("t/quarto_tn/vellumcast-album.zip")));
  r = RunCli({"clean", "t"}, dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(FileExists(At("t/quarto_tn/vellumcast-album.zip")));
  EXPECT_FALSE(FileExists(At("t/quarto_tn/vellumcast-album.list")));
}

TEST_F(CliZipTest, AnOriginalTheUserCannotReadGivesNoZip) {
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing: cannot drop privileges";
  ASSERT_TRUE(WriteTestJpeg(At("u/a.jpg"), 40, 30));
  ASSERT_TRUE(WriteTestJpeg(At("u/b.jpg"), 40, 30));
  for (const char* path : {"", "u"}) ASSERT_EQ(::chmod(At(path).c_str(), 0777), 0);
  ASSERT_EQ(::chmod(At("u/a.jpg").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(At("u/b.jpg").c_str(), 0), 0);
  const TCliResult r = RunCli({"index", "--style=modern", "--zip", "u"}, dir_.path(), AsNobody());
  if (r.exit_code == 98) GTEST_SKIP() << "could not run as another user";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("vellumcast-cli: warning: no download u/b.jpg: Permission denied\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(FileExists(At("u/vellumcast.html")));
  EXPECT_EQ(ReadFileBytes(At("u/vellumcast.html")).find("Download all"), std::string::npos);
  EXPECT_EQ(NamesStartingWith(At("u/quarto_tn"), "vellumcast-album"), std::vector<std::string>{});
}

TEST_F(CliZipTest, AFullDiskIsCannotWriteWithExitThreeAndNoPartialZip) {
  // The originals (some 60 KiB) are read from the tree; the catalog goes onto 32 KiB.
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
    ASSERT_TRUE(WriteTestBmp24(At(std::string("t/") + name), 120, 60, GradientPixels(name[0])));
  }
  ASSERT_TRUE(MakeDirs(At("out")));
  TTinyTmpfs disk(At("out"), 32 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const TCliResult r = RunCli({"index", "--style=modern", "--zip", "--output=out", "t"}, dir_.path());
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("vellumcast-cli: cannot write out/quarto_tn/vellumcast-album.zip: No space left on device\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(NamesStartingWith(At("out/quarto_tn"), "vellumcast-album"), std::vector<std::string>{});
}

}  // namespace
