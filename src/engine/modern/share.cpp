/*
 * Turns the catalog's base address, and the pages and albums it is given, into absolute links and
 * into the values the theme renders for page heads, the feed and the sitemap. NormalBaseUrl checks
 * the address and gives it the form a TCatalogShare is built with. ShareTime gives each album's
 * time in the fixed form that FeedView sorts on. The views only read what AddPage and AddAlbum
 * gathered, so they are built once every page and album has been added.
 */
#include "engine/modern/share.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "engine/store/generated_names.h"

namespace {

bool Digits(const std::string& text, size_t at, size_t count) {
  // The bound is checked first, so the loop never reads past the end.
  if (at + count > text.size()) return false;
  for (size_t k = at; k < at + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

}  // namespace

bool NormalBaseUrl(const std::string& text, std::string* out) {
  size_t host = 0;
  if (text.compare(0, 7, "http://") == 0) {
    host = 7;
  } else if (text.compare(0, 8, "https://") == 0) {
    host = 8;
  } else {
    return false;
  }
  // Checked after the scheme, so a long text with the wrong scheme still fails on the scheme.
  if (text.size() > 2000) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII that needs no escaping in a page or a feed, and no query or fragment.
    if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"'<>\\^`{|}?#", c) != nullptr) return false;
  }
  // With no '/' after the host, the whole rest of the text is the authority.
  const size_t host_end = text.find('/', host);
  const std::string authority = text.substr(host, host_end == std::string::npos ? std::string::npos : host_end - host);
  if (authority.empty() || authority.front() == ':' || authority.find('@') != std::string::npos) return false;
  *out = text;
  if (out->back() != '/') *out += '/';
  return true;
}

std::string ShareTime(const std::string& date_taken, int64_t mtime) {
  const std::string& d = date_taken;
  // The size is checked before each fixed index is read: 16 characters at least, or 19 when there
  // are seconds.
  if (Digits(d, 0, 4) && (d.size() > 4 && (d[4] == ':' || d[4] == '-')) && Digits(d, 5, 2) &&
      (d[7] == ':' || d[7] == '-') && Digits(d, 8, 2) && d.size() >= 16 && (d[10] == ' ' || d[10] == 'T') &&
      Digits(d, 11, 2) && d[13] == ':' && Digits(d, 14, 2)) {
    // Without seconds ("YYYY:MM:DD HH:MM") the time is given ":00".
    const std::string seconds = d.size() >= 19 && d[16] == ':' && Digits(d, 17, 2) ? d.substr(17, 2) : "00";
    const int month = std::stoi(d.substr(5, 2));
    const int day = std::stoi(d.substr(8, 2));
    const int hour = std::stoi(d.substr(11, 2));
    const int minute = std::stoi(d.substr(14, 2));
    // The seconds are two digits, so comparing them as text with "60" works like comparing
    // numbers. The day is only checked to be within 1 to 31, whatever the month.
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && seconds < "60") {
      return d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + "T" + d.substr(11, 2) + ":" +
             d.substr(14, 2) + ":" + seconds + "Z";
    }
  }
  // Zero or a negative mtime means no time is known.
  if (mtime <= 0) return std::string();
  const time_t when = static_cast<time_t>(mtime);
  struct tm parts;
  char text[32];
  // 20 characters is the whole form for a four-digit year; any other year gives an empty result.
  if (gmtime_r(&when, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) != 20) {
    return std::string();
  }
  return text;
}

TThemeView TCatalogShare::HeadView(const std::string& page, const std::string& title, const std::string& description,
                                   const std::string& image) const {
  if (!On()) return TThemeView(false);
  TThemeView share;
  share.set("url", Absolute(page));
  share.set("feed", Absolute(kFeedFile));
  share.set("feed_title", site_);
  share.set("title", title);
  // False rather than an empty text, so the template's section for it is skipped.
  share.set("description", description.empty() ? TThemeView(false) : TThemeView(description));
  share.set("image", image.empty() ? TThemeView(false) : TThemeView(Absolute(image)));
  share.set("large", !image.empty());
  return share;
}

TThemeView TCatalogShare::FeedView(const std::string& home_page) const {
  std::vector<const TShareAlbum*> albums;
  for (const TShareAlbum& album : albums_) albums.push_back(&album);
  // Pointers are sorted so the const albums_ keeps its order. The times share one fixed form, so
  // comparing them as text puts the newest first.
  std::sort(albums.begin(), albums.end(), [](const TShareAlbum* a, const TShareAlbum* b) {
    return a->updated != b->updated ? a->updated > b->updated : a->page < b->page;
  });
  TThemeView view;
  view.set("title", site_);
  view.set("id", base_);
  view.set("self", Absolute(kFeedFile));
  view.set("home", Absolute(home_page));
  // The feed's time is that of its newest album, since the list is already sorted.
  view.set("updated", albums.empty() ? std::string(kShareTimeUnknown) : albums.front()->updated);
  TThemeView list(TThemeView::type::list);
  for (const TShareAlbum* album : albums) {
    TThemeView entry;
    entry.set("title", album->title);
    entry.set("url", Absolute(album->page));
    entry.set("updated", album->updated);
    entry.set("summary", album->summary);
    entry.set("image", album->image.empty() ? TThemeView(false) : TThemeView(Absolute(album->image)));
    list.push_back(std::move(entry));
  }
  view.set("albums", std::move(list));
  return view;
}

TThemeView TCatalogShare::SitemapView() const {
  std::vector<const std::string*> pages;
  for (const std::string& page : pages_) pages.push_back(&page);
  // Sorting first lets unique drop every repeat of a page added more than once.
  std::sort(pages.begin(), pages.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  pages.erase(std::unique(pages.begin(), pages.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
              pages.end());
  // Past the limit, the pages that sort last are the ones left out.
  if (pages.size() > kMaxSitemapPages) pages.resize(kMaxSitemapPages);
  TThemeView view;
  TThemeView list(TThemeView::type::list);
  for (const std::string* page : pages) {
    TThemeView entry;
    entry.set("loc", Absolute(*page));
    list.push_back(std::move(entry));
  }
  view.set("pages", std::move(list));
  return view;
}
