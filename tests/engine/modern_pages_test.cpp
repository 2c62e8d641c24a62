// The modern style's folder pages and viewer pages: document structure,
// pagination, links between pages, names in text and URL positions,
// templates, covers, and images that cannot be decoded.

#include "engine/modern/page_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/store/generated_names.h"
#include "engine/modern/html.h"
#include "engine/modern/page_parts.h"
#include "engine/run_helpers.h"
#include "fixtures/exif_writer.h"
#include "fixtures/image_writers.h"
#include "fixtures/jpeg_fixtures.h"
#include "fixtures/tree_writer.h"

namespace {

// Removes every carriage return, so the modern pages can be matched against needles that use plain
// "\n" line ends whatever line ending the writer emits; the classic-style check reads the page
// through Page directly and keeps its "\r\n".
std::string WithoutCr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Each search resumes one byte after the last match, so overlapping matches all count: "aa" in
// "aaa" gives 2.
int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// On failure both macros print the needle and the whole page, so a missing fragment can be found
// by eye in the output.
#define EXPECT_HAS(text, needle) EXPECT_NE((text).find(needle), std::string::npos) << "missing: " << (needle) << "\nin:\n" << (text)
#define EXPECT_LACKS(text, needle) EXPECT_EQ((text).find(needle), std::string::npos) << "present: " << (needle) << "\nin:\n" << (text)

class ModernPagesTest : public TEngineTest {
 protected:
  // Reads a generated file relative to the test tree and strips its carriage returns.
  std::string Modern(const std::string& relative) const { return WithoutCr(Page(relative)); }
  // The viewer page of an image sits beside its folder page, named by ViewerPageName from the
  // image's file name.
  std::string Viewer(const std::string& folder, const std::string& image) const {
    return Modern(folder + "/" + ViewerPageName(image.c_str()));
  }
  // The title holds '<' and '>' so that every page also shows the title escaped, as "My
  // &lt;Photos&gt;".
  static void Style(TThreadVellumcast& worker) {
    worker.options.style = kStyleModern;
    worker.options.title = "My <Photos>";
  }
};

// Text escaping turns &, <, > and the double quote into entities but leaves the single quote. Each
// byte that is not part of a valid UTF-8 sequence becomes one U+FFFD (EF BF BD): the overlong pair
// gives two, the surrogate three and the cut-off sequence two.
TEST(ModernHtmlTest, TextIsEscapedValidUtf8) {
  struct TCase {
    const char* in;
    const char* out;
  };
  const TCase cases[] = {
      {"plain name.jpg", "plain name.jpg"},
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d'"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"bad\xE9x", "bad\xEF\xBF\xBDx"},                  // Latin-1 byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},    // sequence cut short
  };
  for (const TCase& c : cases) {
    std::string out;
    AppendModernText(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Letters, digits, '-', '_' and '.' pass through, but a segment of ".." is encoded whole so it
// cannot climb a folder. '/' is encoded inside a segment, while AppendModernUrlPath keeps the
// slashes between segments and encodes only within them.
TEST(ModernHtmlTest, UrlSegmentsArePercentEncoded) {
  struct TCase {
    const char* in;
    const char* out;
  };
  const TCase cases[] = {
      {"photo-1_a.JPG", "photo-1_a.JPG"},
      {"my photo.jpg", "my%20photo.jpg"},
      {"a&b.jpg", "a%26b.jpg"},
      {"c:d.jpg", "c%3Ad.jpg"},
      {"javascript:x", "javascript%3Ax"},
      {"q?#%.jpg", "q%3F%23%25.jpg"},
      {"a/b\\c\"<>'.jpg", "a%2Fb%5Cc%22%3C%3E%27.jpg"},
      {"caf\xC3\xA9.jpg", "caf%C3%A9.jpg"},
      {"..", "%2E%2E"},
  };
  for (const TCase& c : cases) {
    std::string out;
    AppendModernUrl(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string path;
  AppendModernUrlPath(path, "my dir/quarto_tn/vc-1.jpg");
  EXPECT_EQ(path, "my%20dir/quarto_tn/vc-1.jpg");
}

// Three images in two subfolders: the index count is 3 because pics, trip and one each get a
// folder page.
TEST_F(ModernPagesTest, FolderPageStructure) {
  ASSERT_TRUE(WriteTestJpeg(Path("pics/trip/b.jpg"), 1000, 750));
  ASSERT_TRUE(WriteTestGif(Path("pics/trip/A.gif"), 64, 48));
  ASSERT_TRUE(WriteTestJpeg(Path("pics/one/x.jpg"), 300, 200));
  const TRunResult run = RunIndex(Path("pics"), Style);
  EXPECT_EQ(run.filecount, 3);
  EXPECT_EQ(run.indexcount, 3);

  const std::string trip = Modern("pics/trip/vellumcast.html");
  // rfind with position 0 returns 0 only when the page starts with the needle, so this is a
  // starts-with check.
  EXPECT_EQ(trip.rfind("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  EXPECT_HAS(trip, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  EXPECT_HAS(trip, kGeneratorMarker);
  EXPECT_HAS(trip, "<title>trip \xE2\x80\x93 My &lt;Photos&gt;</title>");
  EXPECT_HAS(trip, "<p class=\"vc-site\">My &lt;Photos&gt;</p>");
  // The breadcrumb's root is the catalog title on every page.
  EXPECT_HAS(trip,
             "<li><a href=\"../vellumcast.html\">My &lt;Photos&gt;</a></li>\n<li aria-current=\"page\">trip</li>");
  for (const char* landmark : {"<header", "<nav", "<main", "<footer"}) EXPECT_HAS(trip, landmark);
  EXPECT_HAS(trip, "prefers-color-scheme:dark");
  EXPECT_HAS(trip, ":focus-visible");
  // find gives npos when no "http" appears at all, which also passes, so the check holds both when
  // there is no address and when the only one follows the footer's start.
  EXPECT_GT(trip.find("http"), trip.find("<footer"));  // nothing fetched: the footer text is the only address
  // Byte order of names: A.gif before b.jpg; each cell links to its viewer page.
  const size_t a = trip.find(ViewerPageName("A.gif"));
  const size_t b = trip.find(ViewerPageName("b.jpg"));
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  char stem[32];
  NamedImageStem("b.jpg", stem, sizeof stem);
  const std::string s = stem;
  // A 1000 x 750 photo at the 220-pixel row height: 293 x 220, its cell as wide as its shape.
  const std::string cell = "\" style=\"--a:1.3318\"><a href=\"" + ViewerPageName("b.jpg") +
                           "\"><img src=\"quarto_tn/" + s + "-1x.jpg\" srcset=\"quarto_tn/" + s +
                           "-1x.jpg 1x, quarto_tn/" + s + "-2x.jpg 2x\" width=\"293\" height=\"220\" alt=\"b.jpg\"";
  // The aspect comes from the rounded thumbnail, not from the photo: 220 × 1000 / 750 = 293.3
  // rounds to 293, and 293 / 220 gives 1.3318 rather than 1.3333.
  EXPECT_HAS(trip, cell);
  // Searching from the cell's start ties the lazy-loading attributes to this same img tag and not
  // to a later one.
  EXPECT_HAS(trip.substr(trip.find(cell)), "\" alt=\"b.jpg\" loading=\"lazy\" decoding=\"async\">");
  EXPECT_TRUE(Exists("pics/trip/quarto_tn/" + s + "-1x.jpg"));
  EXPECT_LACKS(trip, "Page 1 of");  // one page: no pager
  EXPECT_LACKS(trip, "Folders");

  // The top page: cards with covers from the subfolders and their counts.
  const std::string top = Modern("pics/vellumcast.html");
  // A.gif sorts before b.jpg by bytes, so it is trip's first image and its 1x thumbnail serves as
  // the card's cover.
  NamedImageStem("A.gif", stem, sizeof stem);
  EXPECT_HAS(top, "\"><a href=\"trip/vellumcast.html\"><img src=\"trip/quarto_tn/" + std::string(stem) +
                      "-1x.jpg\" alt=\"\"");
  EXPECT_HAS(top, "<span class=\"vc-name\">trip</span><span class=\"vc-count\">2 images</span>");
  EXPECT_HAS(top, "<span class=\"vc-name\">one</span><span class=\"vc-count\">1 image</span>");
  EXPECT_LT(top.find("vc-name\">trip"), top.find("vc-name\">one"));  // sort 1: larger total first
  EXPECT_HAS(top, "<li aria-current=\"page\">My &lt;Photos&gt;</li>");
  EXPECT_HAS(top, "<h1>pics</h1>");
  // The top folder holds no images of its own, so its page has no image grid, only folder cards.
  EXPECT_LACKS(top, "<ul class=\"vc-grid vc-rows\">");
  // Back-link pages lead to the first page as in the classic style.
  EXPECT_HAS(Modern("pics/trip/imageback.html"), "<meta http-equiv=\"refresh\" content=\"0; url=vellumcast.html\">");
}

// Reads a JPEG's sampling factors as "HxV,HxV,HxV" (Y, Cb, Cr).
std::string Sampling(const std::string& path) {
  // The decoder's per-component sampling factors. "1x1,1x1,1x1" means full-resolution colour, and
  // "2x2,1x1,1x1" means luma sampled twice as densely as each colour channel.
  const TDecodedJpeg jpeg = DecodeJpegFile(path);
  if (!jpeg.ok) return "unreadable";
  std::string text;
  for (int c = 0; c < jpeg.components; ++c) {
    if (c > 0) text += ',';
    text += std::to_string(jpeg.h_samp[c]) + "x" + std::to_string(jpeg.v_samp[c]);
  }
  return text;
}

// The justified grid: every cell carries its image's shape, the thumbnails
// are sized for the row height (twice it at 2x) and keep their full colour,
// and a folder card carries its cover's shape.
TEST_F(ModernPagesTest, GridCellsTakeTheirImagesShapeAtTheRowHeight) {
  struct TCase {
    const char* name;
    int32_t width;
    int32_t height;
    const char* aspect;   // written into the cell
    int32_t thumb_width;  // 1x, at the 100-pixel rows of this run
    int32_t thumb_height;
    bool has_2x;
  };
  // With rows of 100 pixels the 1x width is 100 × aspect, for example 600/400 gives 150 × 100. The
  // strip would be 4000 pixels wide, but it stops at 1600, and its height follows as 1600 / 40 =
  // 40. The 90 × 60 image is already below the row height, so it keeps its size and gets no 2x
  // copy.
  const TCase cases[] = {
      {"landscape.jpg", 600, 400, "1.5000", 150, 100, true},
      {"portrait.jpg", 300, 600, "0.5000", 50, 100, true},
      {"square.jpg", 250, 250, "1.0000", 100, 100, true},
      {"panorama.jpg", 2400, 300, "8.0000", 800, 100, true},
      {"strip.jpg", 4000, 100, "40.0000", 1600, 40, true},  // as wide as a page's widest cell
      {"small.jpg", 90, 60, "1.5000", 90, 60, false},       // never enlarged
  };
  for (const TCase& c : cases) ASSERT_TRUE(WriteTestJpeg(Path("top/sub/" + std::string(c.name)), c.width, c.height));
  RunIndex(Path("top"), [](TThreadVellumcast& w) {
    Style(w);
    w.options.rowheight = 100;
  });
  const std::string sub = Modern("top/sub/vellumcast.html");
  // Only --row follows the rowheight option of this run; the cell size and ratio stay at 120/80,
  // the same size an undecodable image's cell gets.
  EXPECT_HAS(sub, ":root{--cell:120px;--ratio:120/80;--row:100px}");
  EXPECT_HAS(sub, "<ul class=\"vc-grid vc-rows\">");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    char stem[32];
    NamedImageStem(c.name, stem, sizeof stem);
    const std::string thumb = std::string("top/sub/quarto_tn/") + stem;
    EXPECT_HAS(sub, std::string("\" style=\"--a:") + c.aspect + "\"><a href=\"" + ViewerPageName(c.name) + "\">");
    EXPECT_HAS(sub, "width=\"" + std::to_string(c.thumb_width) + "\" height=\"" + std::to_string(c.thumb_height) +
                        "\" alt=\"" + c.name + "\"");
    const TDecodedJpeg one = DecodeJpegFile(Path(thumb + "-1x.jpg"));
    EXPECT_EQ(one.width, c.thumb_width);
    EXPECT_EQ(one.height, c.thumb_height);
    EXPECT_EQ(Sampling(Path(thumb + "-1x.jpg")), "1x1,1x1,1x1");
    // The 2x copy exists exactly when the image was large enough to be scaled down at 1x; it is
    // twice the 1x size in each direction.
    EXPECT_EQ(Exists(thumb + "-2x.jpg"), c.has_2x);
    if (c.has_2x) {
      const TDecodedJpeg two = DecodeJpegFile(Path(thumb + "-2x.jpg"));
      EXPECT_EQ(two.width, 2 * c.thumb_width);
      EXPECT_EQ(two.height, 2 * c.thumb_height);
      EXPECT_EQ(Sampling(Path(thumb + "-2x.jpg")), "1x1,1x1,1x1");
    }
  }
  // The strip is longer than a web copy allows: its web copy keeps halved colour.
  char strip[32];
  NamedImageStem("strip.jpg", strip, sizeof strip);
  EXPECT_EQ(Sampling(Path(std::string("top/sub/quarto_tn/") + strip + "-web.jpg")), "2x2,1x1,1x1");
  // The parent's card: the cover (the first image, landscape.jpg) at its own shape.
  EXPECT_HAS(Modern("top/vellumcast.html"), "<ul class=\"vc-folders vc-rows\">\n<li style=\"--a:1.5000\"><a href=\"sub/");
}

// Nine images at eight per page give two folder pages, vellumcast.html and vellumcast1.html, and
// no third.
TEST_F(ModernPagesTest, PagesAndViewerChain) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    names.push_back("p" + std::to_string(i) + ".bmp");
    ASSERT_TRUE(WriteTestBmp24(Path("top/" + names.back()), 40, 30));
  }
  RunIndex(Path("top"), [](TThreadVellumcast& w) {
    Style(w);
    w.options.perpage = 8;
  });
  const std::string first = Modern("top/vellumcast.html");
  const std::string second = Modern("top/vellumcast1.html");
  EXPECT_FALSE(Exists("top/vellumcast2.html"));
  // The pager appears twice, once above the grid and once below it, so every pager string is
  // counted as 2.
  EXPECT_EQ(Count(first, "<span>Page 1 of 2</span>"), 2);  // top and bottom
  EXPECT_EQ(Count(first, "<a rel=\"next\" href=\"vellumcast1.html\">Next</a>"), 2);
  EXPECT_LACKS(first, "Previous");
  EXPECT_EQ(Count(first, "<li id=\"vc-cell-"), 8);
  {
    // The cell's id is its photo's place in the folder.
    const size_t cell = first.find("<li id=\"vc-cell-8\" ");
    // Cell ids count from 1 across the folder, so vc-cell-8 holds names[7]. The first link after
    // the cell must be that image's viewer.
    ASSERT_NE(cell, std::string::npos);
    EXPECT_EQ(first.find("<a href=", cell), first.find("<a href=\"" + ViewerPageName(names[7].c_str()) + "\">", cell));
  }
  EXPECT_EQ(Count(second, "<a rel=\"prev\" href=\"vellumcast.html\">Previous</a>"), 2);
  EXPECT_EQ(Count(second, "<li id=\"vc-cell-"), 1);
  {
    // The cell's id is its photo's place in the folder.
    const size_t cell = second.find("<li id=\"vc-cell-9\" ");
    // The ninth image lands on the second page, but its id continues the folder's count as
    // vc-cell-9 instead of restarting at 1.
    ASSERT_NE(cell, std::string::npos);
    EXPECT_EQ(second.find("<a href=", cell), second.find("<a href=\"" + ViewerPageName(names[8].c_str()) + "\">", cell));
  }
  EXPECT_HAS(second, "<title>top, page 2 of 2 \xE2\x80\x93 My &lt;Photos&gt;</title>");

  // Every viewer links back to the page and cell of its image, so images 0 to 7 return to the
  // first page and image 8 returns to the second.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string viewer = Viewer("top", names[i]);
    // Close leads to the image's cell on the folder page that holds it.
    EXPECT_HAS(viewer, std::string("<a id=\"vc-back\" href=\"") + (i < 8 ? "vellumcast.html" : "vellumcast1.html") +
                           "#vc-cell-" + std::to_string(i + 1) + "\" title=\"Back to top\">Close</a>");
    // The filmstrip: up to three neighbours on each side, across the folder's pages, this one marked.
    const size_t before = std::min<size_t>(i, 3);
    const size_t after = std::min<size_t>(names.size() - 1 - i, 3);
    // Neighbour counts for nine images: i = 0 gives 0 + 3 + 1 = 4 strip entries, i = 4 gives 3 + 3
    // + 1 = 7, and i = 8 gives 3 + 0 + 1 = 4. The strip crosses the page boundary between images 7
    // and 8.
    EXPECT_EQ(Count(viewer, "<li><a href=\"vellumcast-view-"), static_cast<int>(before + after + 1)) << i;
    if (before > 0) {
      EXPECT_HAS(viewer, "<li><a href=\"" + ViewerPageName(names[i - before].c_str()) + "\">");
    }
    if (after > 0) {
      EXPECT_HAS(viewer, "<li><a href=\"" + ViewerPageName(names[i + after].c_str()) + "\">");
    }
    EXPECT_HAS(viewer, "<li><a href=\"" + ViewerPageName(names[i].c_str()) + "\" aria-current=\"page\">");
    EXPECT_HAS(viewer, "<a id=\"vc-download\" href=\"" + names[i] + "\" download>Download</a>");
    EXPECT_HAS(viewer, "data-slideshow=\"4\"");
    EXPECT_HAS(viewer, "<span>" + std::to_string(i + 1) + " of 9</span>");
    // Only the first viewer lacks a Previous link and only the last lacks a Next link, so the
    // chain spans both folder pages.
    if (i > 0) {
      EXPECT_HAS(viewer, "<a id=\"vc-prev\" rel=\"prev\" href=\"" + ViewerPageName(names[i - 1].c_str()) + "\">");
    } else {
      EXPECT_LACKS(viewer, "vc-prev\" rel");
    }
    if (i + 1 < names.size()) {
      EXPECT_HAS(viewer, "<a id=\"vc-next\" rel=\"next\" href=\"" + ViewerPageName(names[i + 1].c_str()) + "\">");
    } else {
      EXPECT_LACKS(viewer, "vc-next\" rel");
    }
    EXPECT_HAS(viewer, "<a href=\"" + names[i] + "\">Original file</a>");
    // 40 × 30 is the size of every BMP written above, shown with a multiplication sign (C3 97).
    EXPECT_HAS(viewer, "<dt>Size</dt><dd>40 \xC3\x97 30 pixels</dd>");
    EXPECT_HAS(viewer, "ArrowLeft");
  }
}

// The same names appear in text positions, which are escaped, and in URL positions, which are
// percent-encoded. The Latin-1 byte E9 shows as U+FFFD in text but stays %E9 in the link, so the
// link still reaches the file on disk.
TEST_F(ModernPagesTest, NamesInTextAndUrlPositions) {
  const std::string odd = "a&b \"c\" <d> caf\xC3\xA9 x:y #1?.bmp";
  const std::string bad = "bad\xE9.bmp";
  ASSERT_TRUE(WriteTestBmp24(Path("top/" + odd), 20, 20));
  ASSERT_TRUE(WriteTestBmp24(Path("top/" + bad), 20, 20));
  ASSERT_TRUE(WriteTestBmp24(Path("top/R&D 2024/z.bmp"), 20, 20));
  RunIndex(Path("top"), Style);
  const std::string top = Modern("top/vellumcast.html");
  EXPECT_HAS(top, "alt=\"a&amp;b &quot;c&quot; &lt;d&gt; caf\xC3\xA9 x:y #1?.bmp\"");
  EXPECT_HAS(top, "alt=\"bad\xEF\xBF\xBD.bmp\"");
  EXPECT_HAS(top, "<a href=\"R%26D%202024/vellumcast.html\">");
  EXPECT_HAS(top, "<img src=\"R%26D%202024/quarto_tn/");
  EXPECT_HAS(top, "<span class=\"vc-name\">R&amp;D 2024</span>");
  const std::string viewer = Viewer("top", odd);
  // ':' , '#' and '?' are encoded here, so the name cannot be read as a scheme, a fragment or a
  // query.
  EXPECT_HAS(viewer, "<a href=\"a%26b%20%22c%22%20%3Cd%3E%20caf%C3%A9%20x%3Ay%20%231%3F.bmp\">Original file</a>");
  EXPECT_HAS(Viewer("top", bad), "<h1>bad\xEF\xBF\xBD.bmp</h1>");
  EXPECT_HAS(Viewer("top", bad), "<a href=\"bad%E9.bmp\">Original file</a>");
  EXPECT_HAS(Modern("top/R&D 2024/vellumcast.html"), "<li aria-current=\"page\">R&amp;D 2024</li>");
}

// The gradient is drawn upright at 300 × 400 and stored turned for orientation 6. Every size the
// pages report must be the upright one.
TEST_F(ModernPagesTest, ViewerShowsTheExifFactsAndTheUprightSize) {
  TTestExif exif;
  exif.orientation = 6;  // stored on its side: shown 300 x 400
  exif.make = "Korvane";
  exif.model = "Korvane K1";
  exif.date_original = "2024:05:01 14:03:22";
  exif.exposure_time = {1, 250};
  exif.f_number = {28, 10};
  exif.iso = 100;
  const std::vector<uint8_t> jpeg =
      InsertApp1(EncodeJpeg(StoredForOrientation(MakeGradientImage(300, 400), 6)), MakeExifBlock(exif));
  // MakeDirs is needed because this file is written directly rather than through the image writers
  // used elsewhere.
  ASSERT_TRUE(MakeDirs(Path("top")));
  ASSERT_TRUE(WriteBytesFile(Path("top/portrait.jpg"), jpeg));
  RunIndex(Path("top"), Style);
  const std::string viewer = Viewer("top", "portrait.jpg");
  EXPECT_HAS(viewer, "<dt>Size</dt><dd>300 \xC3\x97 400 pixels</dd>");
  // The EXIF date's colons in the date part become dashes, while the time keeps its colons.
  EXPECT_HAS(viewer, "<dt>Taken</dt><dd>2024-05-01 14:03:22</dd>");
  // Only the model is shown here, and the model already begins with the make; the video test's
  // "Apple iPhone 12" shows make and model together.
  EXPECT_HAS(viewer, "<dt>Camera</dt><dd>Korvane K1</dd>");
  // The exposure rationals are shown as 1/250 s and 28/10 = f/2.8.
  EXPECT_HAS(viewer, "<dt>Exposure</dt><dd>1/250 s, f/2.8, ISO 100</dd>");
  // Turned by its orientation: the viewer shows the upright web copy.
  char stem[32];
  NamedImageStem("portrait.jpg", stem, sizeof stem);
  EXPECT_HAS(viewer, "<img src=\"quarto_tn/" + std::string(stem) + "-web.jpg\" alt=\"portrait.jpg\" width=\"300\" height=\"400\">");
  // Its cell: the upright thumbnail at the row height.
  EXPECT_HAS(Modern("top/vellumcast.html"), "\" style=\"--a:0.7500\">");
  // At the default 220-pixel row the upright 300 × 400 image gives 220 × 300 / 400 = 165 wide, and
  // an aspect of 300 / 400 = 0.75.
  EXPECT_HAS(Modern("top/vellumcast.html"), "width=\"165\" height=\"220\" alt=\"portrait.jpg\"");
}

// Files that cannot be decoded still count as images: the cell points at the original at the
// default 120 × 80 size, and the viewer omits the Size row because no size is known.
TEST_F(ModernPagesTest, UndecodableImageShowsTheOriginal) {
  ASSERT_TRUE(WriteFileBytes(Path("top/broken.jpg"), "not a JPEG at all"));
  ASSERT_TRUE(WriteFileBytes(Path("top/empty.bmp"), ""));
  const TRunResult run = RunIndex(Path("top"), Style);
  EXPECT_EQ(run.filecount, 2);
  const std::string top = Modern("top/vellumcast.html");
  EXPECT_HAS(top, "<img src=\"broken.jpg\" width=\"120\" height=\"80\" alt=\"broken.jpg\" loading=\"lazy\"");
  EXPECT_HAS(Viewer("top", "broken.jpg"), "<img src=\"broken.jpg\" alt=\"broken.jpg\">");
  EXPECT_LACKS(Viewer("top", "broken.jpg"), "<dt>Size</dt>");
}

// travel holds no images and only one subfolder, so its page forwards straight to 2023. Its card
// on the top page borrows the cover from below.
TEST_F(ModernPagesTest, PassThroughFolderForwardsAndShowsTheCover) {
  ASSERT_TRUE(WriteTestJpeg(Path("top/travel/2023/h.jpg"), 200, 100));
  RunIndex(Path("top"), Style);
  const std::string travel = Modern("top/travel/vellumcast.html");
  EXPECT_HAS(travel, "<meta http-equiv=\"refresh\" content=\"0; url=2023/vellumcast.html\">");
  char stem[32];
  NamedImageStem("h.jpg", stem, sizeof stem);
  // The top page's card of travel shows the first image below it.
  EXPECT_HAS(Modern("top/vellumcast.html"), "<img src=\"travel/2023/quarto_tn/" + std::string(stem) + "-1x.jpg\"");
  // Breadcrumb of the deepest folder: every ancestor linked.
  EXPECT_HAS(Modern("top/travel/2023/vellumcast.html"),
             "<li><a href=\"../../vellumcast.html\">My &lt;Photos&gt;</a></li>\n"
             "<li><a href=\"../vellumcast.html\">travel</a></li>\n"
             "<li aria-current=\"page\">2023</li>");
  // A pass-through folder below the top passes "Up" on to its parent.
  EXPECT_HAS(Modern("top/travel/imageback.html"), "url=../imageback.html");
  // The deepest folder's back-link leads to its own first page, and the pass-through folder's
  // back-link passes on to its parent's back-link.
  EXPECT_HAS(Modern("top/travel/2023/imageback.html"), "url=vellumcast.html");
}

// The header template is split up. Its style and link go into the generated head, its body content
// follows a plain <body>, and its title, its body class and whatever follows </html> are dropped.
// The footer's body content goes just before the closing tags, and the invalid byte E9 comes out
// as U+FFFD.
TEST_F(ModernPagesTest, TemplatesGoIntoTheBody) {
  ASSERT_TRUE(WriteTestBmp24(Path("top/a.bmp"), 20, 20));
  ASSERT_TRUE(WriteFileBytes(Path("head.html"),
                             "<!DOCTYPE html>\n<HTML><head><title>Mine</title>\n<style>.banner{color:red}</style>\n"
                             "<link rel=\"stylesheet\" href=\"site.css\">\n</head>\n"
                             "<BODY class=\"x\"><div class=\"banner\">Banner \xE9</div>\n</Body></html>\nafter\n"));
  ASSERT_TRUE(WriteFileBytes(Path("foot.html"), "<html><body>\n<p>Footer words</p>\n</body></html>\n"));
  RunIndex(Path("top"), [this](TThreadVellumcast& w) {
    Style(w);
    w.options.headertemplate = Path("head.html");
    w.options.footertemplate = Path("foot.html");
  });
  const std::string top = Modern("top/vellumcast.html");
  const size_t head_end = top.find("</head>");
  EXPECT_LT(top.find("<style>.banner{color:red}</style>"), head_end);
  EXPECT_LT(top.find("<link rel=\"stylesheet\" href=\"site.css\">"), head_end);
  EXPECT_HAS(top, "<body>\n<div class=\"banner\">Banner \xEF\xBF\xBD</div>\n<header");
  EXPECT_LACKS(top, "Mine");
  EXPECT_LACKS(top, "\nafter");
  EXPECT_LACKS(top, "class=\"vc-site\"");  // the template replaces the title line
  EXPECT_HAS(top, "\n<p>Footer words</p>\n</body>\n</html>\n");
  EXPECT_EQ(Count(top, "<body"), 1);
  EXPECT_EQ(Count(top, "</body>"), 1);
  EXPECT_EQ(Count(top, "<html"), 1);
}

// With firstpage set to index.html, the folder that already holds its own index.html keeps that
// file untouched and falls back to vellumcast.html. Links, breadcrumbs and back-links follow each
// folder's actual name.
TEST_F(ModernPagesTest, FirstPageNameAndUserFile) {
  ASSERT_TRUE(WriteTestBmp24(Path("top/a.bmp"), 20, 20));
  ASSERT_TRUE(WriteTestBmp24(Path("top/sub/b.bmp"), 20, 20));
  ASSERT_TRUE(WriteTestBmp24(Path("top/own/c.bmp"), 20, 20));
  ASSERT_TRUE(WriteFileBytes(Path("top/own/index.html"), "mine"));
  RunIndex(Path("top"), [](TThreadVellumcast& w) {
    Style(w);
    w.options.firstpage = "index.html";
  });
  EXPECT_EQ(Page("top/own/index.html"), "mine");
  const std::string top = Modern("top/index.html");
  EXPECT_HAS(top, "<a href=\"sub/index.html\">");
  EXPECT_HAS(top, "<a href=\"own/vellumcast.html\">");
  EXPECT_HAS(Modern("top/sub/index.html"), "<li><a href=\"../index.html\">My &lt;Photos&gt;</a></li>");
  EXPECT_HAS(Viewer("top/sub", "b.bmp"), "<a id=\"vc-back\" href=\"index.html#vc-cell-1\" ");
  EXPECT_FALSE(Exists("top/vellumcast.html"));
}

// Without the modern style there are no viewer pages. Page is read unstripped here, so the classic
// head keeps its "\r\n".
TEST_F(ModernPagesTest, ClassicStyleWritesNoViewerPages) {
  ASSERT_TRUE(WriteTestBmp24(Path("top/a.bmp"), 20, 20));
  RunIndex(Path("top"));
  EXPECT_FALSE(Exists("top/" + ViewerPageName("a.bmp")));
  EXPECT_EQ(Page("top/vellumcast.html").rfind("<html><head><title>Vellumcast</title>\r\n</head>", 0), 0u);
}

// With hlinks off there are no folder cards on the parent, and the breadcrumb root is plain text
// instead of a link.
TEST_F(ModernPagesTest, NoHierarchyLinksNoCardsAndPlainBreadcrumb) {
  ASSERT_TRUE(WriteTestBmp24(Path("top/a.bmp"), 20, 20));
  ASSERT_TRUE(WriteTestBmp24(Path("top/sub/b.bmp"), 20, 20));
  RunIndex(Path("top"), [](TThreadVellumcast& w) {
    Style(w);
    w.options.hlinks = 0;
  });
  EXPECT_LACKS(Modern("top/vellumcast.html"), "class=\"vc-folders\"");
  EXPECT_HAS(Modern("top/sub/vellumcast.html"), "<li>My &lt;Photos&gt;</li>");
}

}  // namespace

// With prune, the viewer page and per-image files of an image that is gone
// go too; those of the other images, and look-alikes a run never writes (in
// another case, or a link), stay.
TEST_F(ModernPagesTest, PruneRemovesTheFilesOfImagesThatAreGone) {
  ASSERT_TRUE(WriteTestJpeg(Path("f/a.jpg"), 300, 200));
  ASSERT_TRUE(WriteTestJpeg(Path("f/b.jpg"), 300, 200));
  // Both runs use the same options so that the second run prunes against the files the first one
  // wrote.
  const auto modern_pruned = [](TThreadVellumcast& w) {
    Style(w);
    w.options.prune = kSwitchOn;
  };
  RunIndex(Path("f"), modern_pruned);
  char stem_a[32];
  char stem_b[32];
  NamedImageStem("a.jpg", stem_a, sizeof stem_a);
  NamedImageStem("b.jpg", stem_b, sizeof stem_b);
  const std::string viewer_b = ViewerPageName("b.jpg");
  const std::string thumb_b = std::string("f/quarto_tn/") + stem_b + "-1x.jpg";
  ASSERT_TRUE(Exists("f/" + viewer_b));
  ASSERT_TRUE(Exists(thumb_b));

  // A copy of b's viewer name differing only in letter case; pruning must match names exactly and
  // leave this user file alone.
  std::string upper = viewer_b;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(WriteFileBytes(Path("f/" + upper), "mine"));
  // A name shaped like a generated 2x thumbnail that the run never wrote, made a symbolic link so
  // that pruning has to leave links in place.
  const std::string linked = std::string("f/quarto_tn/vc-0123456789abcdef-2x.jpg");
  ASSERT_TRUE(WriteFileBytes(Path("f/keep.jpg.txt"), "mine"));
  // The relative target resolves from quarto_tn to f/keep.jpg.txt, so the link is not dangling
  // when the second run sees it.
  ASSERT_EQ(::symlink("../keep.jpg.txt", Path(linked).c_str()), 0);
  // Deleting b.jpg is what the second pruning run must react to, by removing b's viewer page and
  // thumbnails.
  ASSERT_EQ(::unlink(Path("f/b.jpg").c_str()), 0);

  RunIndex(Path("f"), modern_pruned);
  EXPECT_FALSE(Exists("f/" + viewer_b));
  EXPECT_FALSE(Exists(thumb_b));
  EXPECT_TRUE(Exists("f/" + ViewerPageName("a.jpg")));
  EXPECT_TRUE(Exists(std::string("f/quarto_tn/") + stem_a + "-1x.jpg"));
  EXPECT_EQ(Page("f/" + upper), "mine");
  // lstat inspects the link itself, so the check shows the link survived rather than only its
  // target.
  struct stat info {};
  EXPECT_EQ(::lstat(Path(linked).c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}
