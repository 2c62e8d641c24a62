/*
 * Tests the checks that tell the program's own files from the user's: catalog page names and their
 * page number, cell thumbnail names and their position, which exact names belong in an album
 * folder and which in its thumbnail folder, temporary suffixes and their base length, the
 * per-source image stem, and the generator marker near the start of a page. The predicates are
 * free functions with no shared state, so the tests can run in any order. The table-driven tests
 * wrap every case in SCOPED_TRACE, so a failure names the input. Only the content test touches the
 * disk, through a scratch folder.
 */
#include "engine/store/generated_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/tree_writer.h"

namespace {

// One numbered-name case: the name, whether it must match, and the number that must come out. The
// number is compared only when the name matches.
struct TNumberedCase {
  const char* name;
  bool matches;
  int32_t number;
};

// The table pins a single spelling for each page. Case folds ("VellumCast7.HTML" gives 7) and the
// bare name is page 0. A written "0", leading zeros, a sign, a ten-digit number, text before or
// after, ".htm" and the empty name are all refused.
TEST(GeneratedNames, CatalogPagesAreVellumcastAndAPageNumberWithoutLeadingZeros) {
  const std::vector<TNumberedCase> cases = {
      {"vellumcast.html", true, 0},     {"vellumcast1.html", true, 1},
      {"vellumcast42.html", true, 42},  {"VellumCast7.HTML", true, 7},
      {"vellumcast0.html", false, 0},   {"vellumcast01.html", false, 0},
      {"vellumcast-1.html", false, 0},  {"vellumcast1234567890.html", false, 0},
      {"myvellumcast.html", false, 0},  {"vellumcast.html.bak", false, 0},
      {"vellumcast.htm", false, 0},     {"vellumcast", false, 0},
      {"vellumcast1.html ", false, 0},  {"", false, 0},
  };
  for (const TNumberedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at -1 means a match that leaves the out value unset still fails, even where 0 is
    // the expected page.
    int32_t page = -1;
    EXPECT_EQ(IsCatalogPageName(c.name, &page), c.matches);
    // On a refused name the out value is not part of what is checked.
    if (c.matches) {
      EXPECT_EQ(page, c.number);
    }
  }
}

// The same rules as page numbers: "quarto_tn0.jpg" gives 0 but "quarto_tn00.jpg", ".jpeg", a
// missing number and names that only contain quarto_tn are refused.
TEST(GeneratedNames, CellThumbnailsAreQuartoTnAndAPosition) {
  const std::vector<TNumberedCase> cases = {
      {"quarto_tn0.jpg", true, 0},        {"quarto_tn17.jpg", true, 17},
      {"QUARTO_TN3.JPG", true, 3},        {"quarto_tn00.jpg", false, 0},
      {"quarto_tn.jpg", false, 0},        {"quarto_tn0.jpeg", false, 0},
      {"My quarto_tn photo.jpg", false, 0}, {"quarto_tn_holiday.jpg", false, 0},
      {"x_quarto_tn0.jpg", false, 0},     {"quarto_tn0.jpg~", false, 0},
  };
  for (const TNumberedCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t position = -1;
    EXPECT_EQ(IsCellThumbnailName(c.name, &position), c.matches);
    if (c.matches) {
      EXPECT_EQ(position, c.number);
    }
  }
}

// The expected answers of the two place predicates for one name; in this table no name is true for
// both.
struct TNameCase {
  const char* name;
  bool folder_file;     // IsGeneratedFolderFileName
  bool thumbnail_file;  // IsGeneratedThumbnailFileName
};

// A view page needs exactly sixteen lowercase hex digits: fifteen, seventeen or a 'g' fail. A
// named image needs its -1x, -2x or -web ending. The album ZIP and its list belong in the
// thumbnail folder. A temporary suffix counts only once, only on a name that is itself generated,
// and only as ".tmp", digits, then '-', '_' or '_w', then digits.
TEST(GeneratedNames, EachPlaceHasItsOwnExactNames) {
  const std::vector<TNameCase> cases = {
      {"vellumcast.html", true, false},
      {"vellumcast3.html", true, false},
      {"imageback.html", true, false},
      {"IMAGEBACK.HTML", true, false},
      {"vellumcast-view-0123456789abcdef.html", true, false},
      {"vellumcast-view-0123456789abcde.html", false, false},
      {"vellumcast-view-0123456789abcdefa.html", false, false},
      {"vellumcast-view-0123456789abcdeg.html", false, false},
      {"vellumcast-search.js", true, false},
      {"Vellumcast-Search.JS", true, false},
      {"vellumcast-search.js.tmp4242-1", true, false},
      {"vellumcast-search.json", false, false},
      {"my-vellumcast-search.js", false, false},
      {"index.md", false, false},
      {"quarto_tn0.jpg", false, true},
      {"vc-0123456789abcdef-1x.jpg", false, true},
      {"vc-0123456789abcdef-2x.jpg", false, true},
      {"vc-0123456789abcdef-web.jpg", false, true},
      {"vc-0123456789abcdef.jpg", false, false},
      {"vellumcast.manifest", false, true},
      {"vellumcast-album.zip", false, true},
      {"Vellumcast-Album.ZIP", false, true},
      {"vellumcast-album.list", false, true},
      {"vellumcast-album.zip.tmp12-3", false, true},
      {"vellumcast-album2.zip", false, false},
      {"my vellumcast-album.zip", false, false},
      {"my vellumcast.html notes.txt", false, false},
      {"imageback.html~", false, false},
      {"old_imageback.html", false, false},
      {"index.html", false, false},
      {"quarto_tn", false, false},
      // Temporary names of pages (pid-n), thumbnails (pid_n) and memory-written thumbnails (pid_wn).
      {"vellumcast.html.tmp4242-1", true, false},
      {"imageback.html.TMP1-2", true, false},
      {"quarto_tn0.jpg.tmp77_3", false, true},
      {"quarto_tn0.jpg.tmp77_w3", false, true},
      {"vellumcast.manifest.tmp5-6", false, true},
      {"vellumcast.html.tmp", false, false},
      {"vellumcast.html.tmp12", false, false},
      {"vellumcast.html.tmp12-", false, false},
      {"vellumcast.html.tmp-3", false, false},
      {"vellumcast.html.tmp1-2x", false, false},
      {"vellumcast.html.tmp1_x2", false, false},
      {"notes.txt.tmp12-3", false, false},
      {"vellumcast.html.bak.tmp1-2", false, false},
      {"vellumcast.html.tmp1-2.tmp3-4", false, false},
  };
  // Both predicates run on every name, so a name accepted in the wrong place fails as well.
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGeneratedFolderFileName(c.name), c.folder_file);
    EXPECT_EQ(IsGeneratedThumbnailFileName(c.name), c.thumbnail_file);
  }
}

// These checks fold case but take only the whole name. A longer name that contains it, a numbered
// folder, anything after the manifest name, or ".htm" for the back-link page are all refused.
TEST(GeneratedNames, FoldersAndSingleNames) {
  EXPECT_TRUE(IsThumbnailFolderName("quarto_tn"));
  EXPECT_TRUE(IsThumbnailFolderName("Quarto_TN"));
  EXPECT_FALSE(IsThumbnailFolderName("my_quarto_tn_pics"));
  EXPECT_FALSE(IsThumbnailFolderName("quarto_tn2"));
  EXPECT_TRUE(IsManifestName("Vellumcast.Manifest"));
  EXPECT_FALSE(IsManifestName("vellumcast.manifest.old"));
  EXPECT_TRUE(IsBackLinkPageName("imageback.html"));
  EXPECT_FALSE(IsBackLinkPageName("imageback.htm"));
}

// Only the last suffix is stripped. "vellumcast2.html" gives a base length of 16, and
// "a.tmp1-2.tmp3_w4" gives 8, the length of "a.tmp1-2".
TEST(GeneratedNames, TemporarySuffixGivesTheBaseLength) {
  size_t base = 0;
  ASSERT_TRUE(HasTemporarySuffix("vellumcast2.html.tmp31-7", &base));
  EXPECT_EQ(base, std::string("vellumcast2.html").size());
  ASSERT_TRUE(HasTemporarySuffix("a.tmp1-2.tmp3_w4", &base));
  EXPECT_EQ(base, std::string("a.tmp1-2").size());
  EXPECT_FALSE(HasTemporarySuffix("vellumcast.html", &base));
}

// The stem is a C string written into a 32-byte buffer and depends only on the source name. A
// repeat gives the same stem. Names that differ only in case give different stems, unlike the
// folding name checks. The stem plus "-1x.jpg" must pass IsNamedImageName.
TEST(GeneratedNames, NamedImageStemIsStableAndDiffersPerSource) {
  char a[32];
  char b[32];
  char again[32];
  NamedImageStem("photo.jpg", a, sizeof a);
  NamedImageStem("Photo.jpg", b, sizeof b);
  NamedImageStem("photo.jpg", again, sizeof again);
  EXPECT_STREQ(a, again);
  EXPECT_STRNE(a, b);
  EXPECT_TRUE(IsNamedImageName((std::string(a) + "-1x.jpg").c_str()));
}

// The marker must end within the first kGeneratorMarkerWindow bytes and may be in any case. A
// marker that ends exactly at the window counts; one that starts at the window, a cut-short marker
// or an empty file do not.
TEST(GeneratedNames, PageContentCarriesTheMarkerNearItsStart) {
  TScratchDir dir("vc-names");
  const std::string marked = std::string("<html><head>") + kGeneratorMarker + "</head>";
  struct TContentCase {
    const char* label;
    std::string bytes;
    bool generated;
  };
  const std::vector<TContentCase> cases = {
      {"marker first", marked, true},
      {"marker in other case", "<HTML><META NAME=\"GENERATOR\" CONTENT=\"VELLUMCAST\">", true},
      {"marker ends at the window", std::string(kGeneratorMarkerWindow - std::string(kGeneratorMarker).size(), ' ') +
                                        kGeneratorMarker, true},
      {"marker past the window", std::string(kGeneratorMarkerWindow, ' ') + kGeneratorMarker, false},
      {"no marker", "<html><body>mine</body></html>", false},
      {"marker cut short", std::string(kGeneratorMarker).substr(0, 20), false},
      {"empty", "", false},
  };
  for (const TContentCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The same path is rewritten for each case, so each check sees only that case's bytes.
    const std::string path = dir.Join("page.html");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    EXPECT_EQ(IsGeneratedPageContent(path.c_str()), c.generated);
  }
  // Never through a link, never from a FIFO (which would block), never a missing file.
  ASSERT_TRUE(WriteFileBytes(dir.Join("real.html"), marked));
  // real.html holds the marked bytes, so a false through link.html shows that the link itself is
  // refused whatever its target holds.
  ASSERT_EQ(::symlink(dir.Join("real.html").c_str(), dir.Join("link.html").c_str()), 0);
  EXPECT_FALSE(IsGeneratedPageContent(dir.Join("link.html").c_str()));
  ASSERT_EQ(::mkfifo(dir.Join("fifo.html").c_str(), 0600), 0);
  EXPECT_FALSE(IsGeneratedPageContent(dir.Join("fifo.html").c_str()));
  EXPECT_FALSE(IsGeneratedPageContent(dir.Join("missing.html").c_str()));
}

}  // namespace
