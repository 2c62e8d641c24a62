// What vellumcast-cli says about the files a catalog leaves out, and the
// modern pages' breadcrumb root, as a user meets them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "fixtures/image_writers.h"
#include "fixtures/tree_writer.h"

namespace {

class CliLeftOutTest : public ::testing::Test {
 protected:
  TScratchDir dir_{"vc-cli-left-out"};

  // The warning lines of a run's stderr.
  static std::vector<std::string> Warnings(const std::string& err) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < err.size();) {
      size_t end = err.find('\n', start);
      if (end == std::string::npos) end = err.size();
      const std::string line = err.substr(start, end - start);
      if (line.find("warning: ") != std::string::npos) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  // t: a.jpg and what a catalog may leave out (two PNGs, a TIFF, a .jpeg, a
  // clip); t/sub: b.gif and one more clip. Videos and images are only
  // counted by name here, never read.
  void WriteMixedTree() {
    ASSERT_TRUE(WriteTestJpeg(dir_.Join("t/a.jpg"), 40, 30));
    ASSERT_TRUE(WriteTestGif(dir_.Join("t/sub/b.gif"), 20, 20));
    for (const char* name : {"t/c.png", "t/d.PNG", "t/e.tif", "t/f.jpeg", "t/clip.mp4", "t/sub/clip.mov"}) {
      ASSERT_TRUE(WriteFileBytes(dir_.Join(name), "not read"));
    }
  }
};

// One line per folder, counting videos and images of formats not taken,
// for each style and setting that leaves them out; none where nothing is.
TEST_F(CliLeftOutTest, OneWarningLinePerFolderCountsWhatIsLeftOut) {
  WriteMixedTree();
  struct TCase {
    std::vector<std::string> options;
    std::vector<std::string> warnings;
  };
  const TCase cases[] = {
      {{},
       {"vellumcast-cli: warning: left out in t/sub: 1 file: 1 video (the classic style shows none)",
        "vellumcast-cli: warning: left out in t: 5 files: 1 video (the classic style shows none), "
        "1 JPEG image, 2 PNG images, 1 TIFF image (not in --formats)"}},
      {{"--exclude=*.png", "--exclude=*.mov"},  // what the user excluded is not counted
       {"vellumcast-cli: warning: left out in t: 3 files: 1 video (the classic style shows none), "
        "1 JPEG image, 1 TIFF image (not in --formats)"}},
      {{"--style=modern", "--video=off", "--formats=classic"},
       {"vellumcast-cli: warning: left out in t/sub: 1 file: 1 video (--video=off)",
        "vellumcast-cli: warning: left out in t: 5 files: 1 video (--video=off), "
        "1 JPEG image, 2 PNG images, 1 TIFF image (not in --formats)"}},
      {{"--style=modern", "--video=off"},
       {"vellumcast-cli: warning: left out in t/sub: 1 file: 1 video (--video=off)",
        "vellumcast-cli: warning: left out in t: 1 file: 1 video (--video=off)"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"index"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("t");
    SCOPED_TRACE(::testing::PrintToString(args));
    const TCliResult r = RunCli(args, dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> left_out;
    for (const std::string& line : Warnings(r.err)) {
      if (line.find("left out in") != std::string::npos) left_out.push_back(line);
    }
    EXPECT_EQ(left_out, c.warnings) << r.err;
    const TCliResult quiet = RunCli({"index", "-q", "t"}, dir_.path());
    EXPECT_EQ(quiet.err, "");
  }
  // Nothing left out: no line.
  ASSERT_TRUE(WriteTestJpeg(dir_.Join("plain/a.jpg"), 40, 30));
  const TCliResult r = RunCli({"index", "plain"}, dir_.path());
  EXPECT_EQ(r.err, "");
}

// The count goes to stderr only: the classic pages of a folder with files
// left out are the bytes of the same folder without them.
TEST_F(CliLeftOutTest, ClassicPagesDoNotChange) {
  WriteMixedTree();
  ASSERT_TRUE(WriteTestJpeg(dir_.Join("u/a.jpg"), 40, 30));
  ASSERT_TRUE(WriteTestGif(dir_.Join("u/sub/b.gif"), 20, 20));
  for (const char* tree : {"t", "u"}) {
    const TCliResult r = RunCli({"index", "--createthumbs", tree}, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  for (const char* page : {"/vellumcast.html", "/sub/vellumcast.html", "/sub/imageback.html"}) {
    EXPECT_EQ(ReadFileBytes(dir_.Join(std::string("t") + page)), ReadFileBytes(dir_.Join(std::string("u") + page)))
        << page;
  }
}

// The modern breadcrumb starts at one name on every page, the catalog title
// (else the top photo folder's name), also when the catalog goes into an
// output folder of another name.
TEST_F(CliLeftOutTest, ModernBreadcrumbRootIsTheCatalogTitle) {
  ASSERT_TRUE(WriteTestJpeg(dir_.Join("photos/a.jpg"), 40, 30));
  ASSERT_TRUE(WriteTestJpeg(dir_.Join("photos/trip/b.jpg"), 40, 30));
  ASSERT_TRUE(WriteTestJpeg(dir_.Join("photos/trip/day/c.jpg"), 40, 30));
  struct TCase {
    std::vector<std::string> options;
    const char* pages;  // where the pages are, relative to the scratch folder
    const char* root;   // the root's label
  };
  const TCase cases[] = {
      {{"--title=Our trips"}, "photos", "Our trips"},
      {{"--title=Our trips", "--output=site"}, "site", "Our trips"},
      {{"--title=", "--output=site"}, "site", "photos"},
      {{"--title=A & <b>"}, "photos", "A &amp; &lt;b&gt;"},
  };
  // A page's lines as the template has them (pages end lines in CR LF).
  const auto page = [&](const std::string& relative) {
    std::string text = ReadFileBytes(dir_.Join(relative));
    std::erase(text, '\r');
    return text;
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"index", "--style=modern", "--firstpage=index.html"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("photos");
    SCOPED_TRACE(::testing::PrintToString(args));
    const TCliResult r = RunCli(args, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string root = c.root;
    const std::string top = page(std::string(c.pages) + "/index.html");
    EXPECT_NE(top.find("<ol>\n<li aria-current=\"page\">" + root + "</li>\n</ol>"), std::string::npos) << top;
    EXPECT_NE(top.find("<h1>photos</h1>"), std::string::npos) << top;
    const std::string trip = page(std::string(c.pages) + "/trip/index.html");
    EXPECT_NE(
        trip.find("<ol>\n<li><a href=\"../index.html\">" + root + "</a></li>\n<li aria-current=\"page\">trip</li>"),
        std::string::npos)
        << trip;
    const std::string day = page(std::string(c.pages) + "/trip/day/index.html");
    EXPECT_NE(day.find("<ol>\n<li><a href=\"../../index.html\">" + root +
                       "</a></li>\n<li><a href=\"../index.html\">trip</a></li>\n<li aria-current=\"page\">day</li>"),
              std::string::npos)
        << day;
    RemoveTree(dir_.Join("site"));
  }
}

}  // namespace
