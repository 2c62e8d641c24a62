#pragma once
// Links for the web, made only when the catalog is given the address it
// will be served from (--base-url): the absolute address of every page (its
// canonical link), the preview values of a page's head (Open Graph and
// Twitter cards), an Atom feed of the albums by their newest photo
// (kFeedFile) and a sitemap of every page (kSitemapFile), both written by
// the top folder from the theme's templates. Relative links cannot make
// any of them, so without a base address nothing here is used.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/modern/theme.h"

// The base address as the catalog uses it: an absolute http:// or https://
// address of printable ASCII with a host, without a query or fragment,
// ending in '/'. False for anything else (`out` untouched).
bool NormalBaseUrl(const std::string& text, std::string* out);

// One album of the feed.
struct TShareAlbum {
  std::string title;    // its title (or folder name)
  std::string page;     // its first page, URL-encoded, relative to the top folder
  std::string updated;  // its newest photo's time, "YYYY-MM-DDTHH:MM:SSZ"
  std::string summary;  // a line of text: "12 photos" or its description's first line
  std::string image;    // its cover, relative to the top folder, or empty
};

// The time of an album, or of a feed without albums, when none is known:
// the epoch says it has nothing new.
inline constexpr const char* kShareTimeUnknown = "1970-01-01T00:00:00Z";

// A sitemap holds at most this many addresses.
inline constexpr size_t kMaxSitemapPages = 50000;

class TCatalogShare {
 public:
  // `base`: a base address as NormalBaseUrl gives it, or empty (off);
  // `site`: the catalog's title (the feed's title).
  explicit TCatalogShare(std::string base = std::string(), std::string site = std::string())
      : base_(std::move(base)), site_(std::move(site)) {}

  bool On() const { return !base_.empty(); }
  const std::string& Base() const { return base_; }
  // `relative` (URL-encoded, relative to the top folder) made absolute.
  std::string Absolute(const std::string& relative) const { return base_ + relative; }

  void AddPage(std::string relative) { pages_.push_back(std::move(relative)); }
  void AddAlbum(TShareAlbum album) { albums_.push_back(std::move(album)); }
  size_t PageCount() const { return pages_.size(); }

  // The head's values of a page: share {url, feed, feed_title, title,
  // description (or false), image (or false), large (a large image card)},
  // or false when off.
  TThemeView HeadView(const std::string& page, const std::string& title, const std::string& description,
                      const std::string& image) const;
  // The feed's values: title (the site's), id, self, home, updated, albums
  // [{title, url, updated, summary, image (or false)}] newest first (ties by page).
  TThemeView FeedView(const std::string& home_page) const;
  // The sitemap's values: pages [{loc}] sorted, at most kMaxSitemapPages.
  TThemeView SitemapView() const;

 private:
  std::string base_;
  std::string site_;
  std::vector<std::string> pages_;
  std::vector<TShareAlbum> albums_;
};

// "YYYY-MM-DDTHH:MM:SSZ" from a date taken ("YYYY:MM:DD HH:MM:SS" or with
// '-'; seconds may be missing), else from `mtime` (seconds since 1970, UTC);
// empty when neither gives one.
std::string ShareTime(const std::string& date_taken, int64_t mtime);
