// A modern catalog given the address it will be served from (--base-url):
// every page's head carries its absolute canonical address and a preview
// (Open Graph, Twitter card) whose picture exists; the top folder gets an
// Atom feed of the albums, newest first, and a sitemap listing every page.
// Without the address none of them is written, a user's own feed.xml is
// never replaced, and an address that is not absolute is refused.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "fixtures/image_writers.h"
#include "fixtures/tree_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBase = "https://example.org/photos/";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sets a file's modification time to noon UTC of `year`-06-01.
bool SetYear(const std::string& path, int year) {
  struct tm when = {};
  when.tm_year = year - 1900;
  when.tm_mon = 5;
  when.tm_mday = 1;
  when.tm_hour = 12;
  const time_t seconds = timegm(&when);
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::vector<std::string> All(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

class CliShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const struct {
      const char* path;
      int year;
    } photos[] = {{"t/top.jpg", 2010}, {"t/old/p1.jpg", 2018}, {"t/old/p2.jpg", 2020},
                  {"t/new one/q1.jpg", 2023}, {"t/new one/q2.jpg", 2021}};
    for (const auto& photo : photos) {
      ASSERT_TRUE(WriteTestJpeg(At(photo.path), 300, 200));
      ASSERT_TRUE(SetYear(At(photo.path), photo.year));
    }
  }

  std::string At(const std::string& relative) const { return dir_.Join(relative); }
  TCliResult Index(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"index", "--style=modern"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("t");
    return RunCli(args, dir_.path());
  }
  // The HTML pages of the catalog (folder and viewer pages), as URLs under the base.
  std::set<std::string> PageUrls() const {
    std::set<std::string> urls;
    for (const auto& entry : fs::recursive_directory_iterator(At("t"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("vellumcast", 0) != 0 || entry.path().extension() != ".html") continue;
      std::string relative = entry.path().lexically_relative(At("t")).string();
      for (size_t at = relative.find(' '); at != std::string::npos; at = relative.find(' ', at)) {
        relative.replace(at, 1, "%20");
      }
      urls.insert(kBase + relative);
    }
    return urls;
  }

  TScratchDir dir_{"vc-cli-share"};
};

TEST_F(CliShareTest, PagesFeedAndSitemapUseTheBaseAddress) {
  const TCliResult run = Index({"--base-url=https://example.org/photos"});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The sitemap lists every folder and viewer page, and nothing else.
  const std::string sitemap = ReadFileBytes(At("t/sitemap.xml"));
  ASSERT_EQ(sitemap.rfind("<?xml", 0), 0u) << sitemap;
  const std::vector<std::string> locs = All(sitemap, std::regex("<loc>([^<]*)</loc>"));
  const std::set<std::string> pages = PageUrls();
  EXPECT_EQ(std::set<std::string>(locs.begin(), locs.end()), pages);
  EXPECT_EQ(locs.size(), pages.size());
  EXPECT_EQ(pages.size(), 3u + 5u);  // three folder pages, five viewer pages

  // Each page: its own canonical address, the feed, and a preview picture that exists.
  for (const std::string& url : pages) {
    SCOPED_TRACE(url);
    std::string relative = url.substr(std::string(kBase).size());
    for (size_t at = relative.find("%20"); at != std::string::npos; at = relative.find("%20")) relative.replace(at, 3, " ");
    const std::string page = ReadFileBytes(At("t/" + relative));
    EXPECT_TRUE(Contains(page, "<link rel=\"canonical\" href=\"" + url + "\">")) << page.substr(0, 1500);
    EXPECT_TRUE(Contains(page, "href=\"https://example.org/photos/feed.xml\""));
    EXPECT_TRUE(Contains(page, "<meta property=\"og:url\" content=\"" + url + "\">"));
    const std::vector<std::string> images = All(page, std::regex("<meta property=\"og:image\" content=\"([^\"]*)\">"));
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].rfind(kBase, 0), 0u) << images[0];
    std::string image = images[0].substr(std::string(kBase).size());
    for (size_t at = image.find("%20"); at != std::string::npos; at = image.find("%20")) image.replace(at, 3, " ");
    EXPECT_TRUE(fs::is_regular_file(At("t/" + image))) << image;
  }

  // The feed: one entry per album, the newest photo's album first.
  const std::string feed = ReadFileBytes(At("t/feed.xml"));
  ASSERT_EQ(feed.rfind("<?xml", 0), 0u) << feed;
  EXPECT_TRUE(Contains(feed, "<feed xmlns=\"http://www.w3.org/2005/Atom\">"));
  EXPECT_TRUE(Contains(feed, "<updated>2023-06-01T12:00:00Z</updated>")) << feed;
  const std::vector<std::string> ids = All(feed, std::regex("<entry>\\s*<title>[^<]*</title>\\s*<id>([^<]*)</id>"));
  const std::vector<std::string> expected = {std::string(kBase) + "new%20one/vellumcast.html",
                                             std::string(kBase) + "old/vellumcast.html",
                                             std::string(kBase) + "vellumcast.html"};
  EXPECT_EQ(ids, expected) << feed;

  // An unchanged run leaves both as they are.
  const std::string before = feed + sitemap;
  ASSERT_EQ(Index({"--base-url=https://example.org/photos/"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(At("t/feed.xml")) + ReadFileBytes(At("t/sitemap.xml")), before);

  // Without the address: no feed, no sitemap, no previews.
  const TCliResult plain = Index({});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_FALSE(fs::exists(At("t/feed.xml")));
  EXPECT_FALSE(fs::exists(At("t/sitemap.xml")));
  EXPECT_FALSE(Contains(ReadFileBytes(At("t/vellumcast.html")), "og:"));
  EXPECT_FALSE(Contains(ReadFileBytes(At("t/vellumcast.html")), "canonical"));
}

TEST_F(CliShareTest, AUsersOwnFeedStaysAndCleanRemovesOnlyWhatRunsWrote) {
  ASSERT_TRUE(WriteFileBytes(At("t/feed.xml"), "<rss>mine</rss>\n"));
  const TCliResult run = Index({"--base-url=http://localhost:8080/"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "not replaced t/feed.xml")) << run.err;
  EXPECT_EQ(ReadFileBytes(At("t/feed.xml")), "<rss>mine</rss>\n");
  EXPECT_TRUE(fs::exists(At("t/sitemap.xml")));
  ASSERT_EQ(RunCli({"clean", "t"}, dir_.path()).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(At("t/feed.xml")), "<rss>mine</rss>\n");
  EXPECT_FALSE(fs::exists(At("t/sitemap.xml")));
}

TEST_F(CliShareTest, AnAddressThatIsNotAbsoluteIsRefused) {
  for (const char* bad : {"example.org", "ftp://example.org/", "https://", "https:///x", "https://a b/",
                          "https://x.org/?page=1", "https://x.org/#top", "https://x.org/\"><script>",
                          "https://user@x.org/", "/photos/"}) {
    SCOPED_TRACE(bad);
    const TCliResult run = Index({std::string("--base-url=") + bad});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Contains(run.err, "--base-url must be an absolute")) << run.err;
    EXPECT_FALSE(fs::exists(At("t/vellumcast.html")));
  }
}

}  // namespace
