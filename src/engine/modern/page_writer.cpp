#include "engine/modern/page_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <algorithm>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/first_page.h"
#include "engine/store/generated_names.h"
#include "engine/run/image_order.h"
#include "engine/store/leftovers.h"
#include "engine/store/prune.h"
#include "engine/run/run_report.h"
#include "engine/modern/album_zip.h"
#include "engine/modern/html.h"
#include "engine/modern/photo_words.h"
#include "engine/modern/images.h"
#include "engine/modern/markdown.h"
#include "engine/modern/page_parts.h"
#include "engine/modern/share.h"
#include "engine/modern/plan.h"
#include "engine/modern/template.h"
#include "engine/modern/theme.h"
#include "engine/modern/viewer.h"
#include "engine/store/page_output.h"
#include "engine/run/walk.h"
#include "imagein/format_table.h"
#include "imagein/video.h"
#include "support/path_util.h"

namespace {

struct TCard {
  const char* name;
  std::string title;  // the subfolder's album title, or empty
  int32_t count;
  std::string first;  // the subfolder's first page
  TModernCover cover;
  bool has_cover;
};

// The folders above `path`, `depth` levels up at most, nearest first.
std::vector<std::string> AncestorPaths(const char* path_text, int32_t depth) {
  std::vector<std::string> paths;
  std::string path = path_text;
  for (int32_t k = 0; k < depth; ++k) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    const size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) break;
    path.resize(slash == 0 ? 1 : slash);
    paths.push_back(path);
  }
  return paths;
}

// The breadcrumb's root, the same on every page: the catalog title; without
// one, the top folder's album title, else the name of the top photo folder.
std::string CrumbRootLabel(const TModernFolder& folder, const TModernAlbum& album) {
  if (!folder.run->options.title.empty()) return folder.run->options.title;
  const size_t depth = static_cast<size_t>(folder.depth);
  const std::string& top_title = depth == 0 ? album.text.title
                                 : depth <= album.ancestor_titles.size() ? album.ancestor_titles[depth - 1]
                                                                         : std::string();
  if (!top_title.empty()) return top_title;
  const char* source = folder.place != nullptr ? folder.place->source : folder.folder;
  if (depth == 0) return FolderDisplayName(source, 0);
  const std::vector<std::string> ancestors = AncestorPaths(source, folder.depth);
  return ancestors.empty() ? std::string() : FolderDisplayName(ancestors.back().c_str(), 0);
}

// The breadcrumb from the top folder down to this one, as a list of
// {label, href}: the root's label (CrumbRootLabel), then each ancestor's
// album title, else its name. Ancestors are linked (href) only with
// hierarchy links on, since only then is each of them sure to have a page;
// href is false else. `labels` receives the labels, the root's first.
TThemeView CrumbsView(const TModernFolder& folder, const TModernAlbum& album, std::vector<std::string>* labels) {
  const std::vector<std::string> paths = AncestorPaths(folder.folder, folder.depth);
  TThemeView crumbs(TThemeView::type::list);
  const int32_t levels = static_cast<int32_t>(paths.size());
  for (int32_t k = levels; k >= 1; --k) {
    const std::string& ancestor = paths[static_cast<size_t>(k - 1)];
    TThemeView crumb;
    const size_t nearest = static_cast<size_t>(k - 1);
    const bool titled = nearest < album.ancestor_titles.size() && !album.ancestor_titles[nearest].empty();
    if (k == folder.depth) {
      labels->push_back(CrumbRootLabel(folder, album));
    } else {
      labels->push_back(titled ? album.ancestor_titles[nearest]
                               : FolderDisplayName(ancestor.c_str(), folder.depth - k));
    }
    crumb.set("label", labels->back());
    if (folder.run->options.hlinks != 0) {
      std::string href;
      for (int32_t up = 0; up < k; ++up) href += "../";
      AppendModernUrl(href, ChooseFirstPage(*folder.run, ancestor.c_str(), false));
      crumb.set("href", href);
    } else {
      crumb.set("href", false);
    }
    crumbs.push_back(std::move(crumb));
  }
  return crumbs;
}

// The URL of the folder from the top folder's pages: its last `depth` path
// components, each encoded, each followed by '/'; empty for the top folder.
std::string FolderUrlFromTop(const TModernFolder& folder) {
  std::vector<std::string> names;  // nearest first
  std::string path = folder.folder;
  for (int32_t k = 0; k < folder.depth; ++k) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    const size_t slash = path.rfind(kPathSeparator);
    names.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  std::string url;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    AppendModernUrl(url, name->c_str());
    url += '/';
  }
  return url;
}

// The day the photo was taken ("YYYY-MM-DD"): from its texts, else its
// EXIF facts, else the file's modification time (UTC); empty when unknown.
std::string PhotoDay(const TModernFolder& folder, const char* name, const TImageFacts& facts) {
  std::string day = !facts.text.date_taken.empty() ? facts.text.date_taken : facts.date_taken;
  if (day.size() >= 10) {
    day.resize(10);
    if (day[4] == ':') day[4] = '-';
    if (day[7] == ':') day[7] = '-';
    return day;
  }
  char path[kPathBufferSize];
  const char* source = folder.place != nullptr ? folder.place->source : folder.folder;
  struct stat info;
  struct tm when;
  char text[16];
  if (!PathJoin(path, sizeof path, kMaxPath, source, name) || ::stat(path, &info) != 0 ||
      gmtime_r(&info.st_mtime, &when) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &when) != 10) {
    return std::string();
  }
  return text;
}

// {prev, page, pages, next} (prev and next: page URLs, or false), or false
// for a folder of one page.
TThemeView PagerView(const TModernFolder& folder, int32_t page, int32_t pages) {
  if (pages <= 1) return TThemeView(false);
  TThemeView pager;
  std::string url;
  if (page > 0) AppendModernUrl(url, ModernPageName(folder, page - 1).c_str());
  pager.set("prev", OptionalText(url));
  url.clear();
  if (page + 1 < pages) AppendModernUrl(url, ModernPageName(folder, page + 1).c_str());
  pager.set("next", OptionalText(url));
  pager.set("page", std::to_string(page + 1));
  pager.set("pages", std::to_string(pages));
  return pager;
}

// A shape's width over its height as the grid's CSS takes it ("1.5000"); the
// run's cell shape when the size is unknown.
std::string AspectText(const TIndexRun& run, int32_t width, int32_t height) {
  if (width < 1 || height < 1) {
    width = std::max(run.options.cellwidth, 1);
    height = std::max(run.options.cellheight, 1);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(width) / height);
  return text;
}

// The subfolder cards: {href, name, count, one (count is 1), aspect (of the
// cover, else of the cell), cover} with cover {src, sized, width, height} or false.
TThemeView CardsView(const TIndexRun& run, const std::vector<TCard>& cards) {
  TThemeView list(TThemeView::type::list);
  for (const TCard& card : cards) {
    TThemeView view;
    std::string href;
    AppendModernUrl(href, card.name);
    href += '/';
    AppendModernUrl(href, card.first.c_str());
    view.set("href", href);
    view.set("name", card.title.empty() ? std::string(card.name) : card.title);
    view.set("count", std::to_string(card.count));
    view.set("one", card.count == 1);
    if (card.has_cover) {
      TThemeView cover;
      std::string src;
      AppendModernUrl(src, card.name);
      src += '/';
      AppendModernUrlPath(src, card.cover.url.c_str());
      cover.set("src", src);
      SetImageSize(cover, card.cover.width, card.cover.height);
      view.set("aspect", AspectText(run, card.cover.width, card.cover.height));
      view.set("cover", std::move(cover));
    } else {
      view.set("aspect", AspectText(run, 0, 0));
      view.set("cover", false);
    }
    list.push_back(std::move(view));
  }
  return list;
}

// A video's warnings: its poster could not be read (the cell shows the play
// mark alone), or its web copy could not be made (the page plays the original).
void ReportVideo(TIndexRun& run, const TFolderPlace& place, const char* name, const TModernVideo& video) {
  if (video.code == 0 && (video.web_failure.empty() || run.Terminated())) return;
  char path[kPathBufferSize];
  if (!PathJoin(path, sizeof path, kMaxPath, place.source, name)) return;
  if (video.code != 0) {
    run.report.AddWarning(TRunWarning::kUnreadable, path, 0, VideoCodeText(video.code));
  } else {
    run.report.AddWarning(TRunWarning::kUnreadable, path, 0, ("no web copy: " + video.web_failure).c_str());
  }
}

// The album's "Download all" link: {href (the ZIP), file (the name a
// browser saves it under: the folder's name)}.
TThemeView DownloadView(const TModernFolder& folder) {
  TThemeView download;
  std::string href;
  AppendModernUrlPath(href, AlbumZipRelativePath().c_str());
  download.set("href", href);
  download.set("file", FolderDisplayName(folder.place->source, folder.depth) + ".zip");
  return download;
}

enum class TCellImage : uint8_t { kNone, kThumbnail, kOriginal };

// What a cell of the image shows and its URL from the folder's pages: the
// thumbnail when it was made, else the original when a browser shows it.
TCellImage CellImage(const TModernFolder& folder, const char* name, const TModernImageResult& result, bool produced,
                     std::string* url) {
  if (produced && !result.thumb_1x.empty()) {
    AppendModernUrlPath(*url, result.thumb_1x.c_str());
    return TCellImage::kThumbnail;
  }
  if (BrowserShowsPath(name)) {
    AppendModernOriginal(*url, folder, name);
    return TCellImage::kOriginal;
  }
  return TCellImage::kNone;
}

// What a cell and a search result show under the thumbnail: the photo's
// title or caption's first line, unless the run keeps file names; empty: the
// file name.
std::string CellLabel(const TIndexRun& run, const TPhotoText& text) {
  return run.options.captions != kCaptionsName ? PhotoCellLabel(text) : std::string();
}

// One grid cell: {id (ModernCellId), href (its viewer page), name, caption
// (file names shown), aspect (the shown image's width over its height),
// image}. image is {src, src_2x (or false), sized, width, height}: the
// thumbnail when it was made, else the original when a browser shows it
// (sized as the cell when its size is unknown); false else.
TThemeView CellView(const TModernFolder& folder, const char* name, const TModernImageResult& result,
                    bool produced, int32_t position) {
  const TIndexRun& run = *folder.run;
  TThemeView cell;
  cell.set("id", ModernCellId(position));
  std::string url;
  AppendModernUrl(url, ViewerPageName(name).c_str());
  cell.set("href", url);
  cell.set("name", name);
  const std::string label = CellLabel(run, result.facts.text);
  cell.set("label", label.empty() ? std::string(name) : label);
  cell.set("full", OptionalText(label));
  cell.set("caption", run.options.includefilenames != 0 || !label.empty());
  // A video: {duration ("1:02", or false)}, shown over its poster with a play mark; false for a photo.
  if (result.video.is_video) {
    TThemeView video;
    video.set("duration", OptionalText(VideoDurationText(result.video.duration_ms)));
    cell.set("video", std::move(video));
  } else {
    cell.set("video", false);
  }
  TThemeView image;
  url.clear();
  const TCellImage shown = CellImage(folder, name, result, produced, &url);
  int32_t width = 0;
  int32_t height = 0;
  if (shown == TCellImage::kThumbnail) {
    std::string url_2x;
    if (!result.thumb_2x.empty()) AppendModernUrlPath(url_2x, result.thumb_2x.c_str());
    image.set("src_2x", OptionalText(url_2x));
    width = result.thumb_width;
    height = result.thumb_height;
  } else if (shown == TCellImage::kOriginal) {
    image.set("src_2x", false);
    const bool known = result.facts.width > 0 && result.facts.height > 0;
    width = known ? result.facts.width : run.options.cellwidth;
    height = known ? result.facts.height : run.options.cellheight;
  }
  cell.set("aspect", AspectText(run, width, height));
  if (shown == TCellImage::kNone) {
    cell.set("image", false);
    return cell;
  }
  SetImageSize(image, width, height);
  image.set("src", url);
  cell.set("image", std::move(image));
  return cell;
}

bool WriteBackLinkPage(TFolderOutput& output, const TModernFolder& folder, bool to_parent) {
  std::string url;
  if (to_parent) {
    url = "../";
    url += kBackLinkPageFile;
  } else {
    AppendModernUrl(url, folder.first);
  }
  TThemeView view;
  view.set("refresh", url);
  std::string href;
  AppendModernUrl(href, folder.first);
  view.set("href", href);
  view.set("name", folder.name);
  return WriteModernPage(output, folder, TPageKind::kBackLink, TThemePage::kBackLink, kBackLinkPageFile, std::move(view));
}

// The position of the album's chosen cover among `names`, or -1 (with a
// warning when the album names one that is not an image of the folder).
int32_t AlbumCoverPosition(TIndexRun& run, const TFolderPlace& place, const TAlbumText& album,
                           const std::vector<const char*>& names) {
  if (album.cover.empty()) return -1;
  for (size_t k = 0; k < names.size(); ++k) {
    if (album.cover == names[k]) return static_cast<int32_t>(k);
  }
  char path[kPathBufferSize];
  if (!PathJoin(path, sizeof path, kMaxPath, place.source, "index.md")) path[0] = '\0';
  run.report.AddWarning(TRunWarning::kAlbumText, path, 0, "Thumbnail: names no image of the folder");
  return -1;
}

// The first line of `text` (a caption or an album text), at most about 200
// bytes, cut at a whole UTF-8 character: a preview's description.
std::string FirstLine(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  if (end - start > 200) {
    end = start + 200;
    while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  return text.substr(start, end - start);
}

// The largest picture a run made of an image (web copy, else 2x, else 1x
// thumbnail), relative to its folder; empty when none. Never the original,
// which with an output folder may lie outside what is published.
std::string ShareImageOf(const TModernImageResult& result) {
  if (!result.web_copy.empty()) return result.web_copy;
  return !result.thumb_2x.empty() ? result.thumb_2x : result.thumb_1x;
}

// When the image was taken, for the feed: its texts' date, its EXIF date,
// else its file's modification time.
std::string ShareTimeOf(const TFolderPlace& place, const char* name, const TImageFacts& facts) {
  const std::string& taken = !facts.text.date_taken.empty() ? facts.text.date_taken : facts.date_taken;
  const std::string time = ShareTime(taken, 0);
  if (!time.empty()) return time;
  char path[kPathBufferSize];
  struct stat info;
  if (!PathJoin(path, sizeof path, kMaxPath, place.source, name) || ::stat(path, &info) != 0) return std::string();
  return ShareTime(std::string(), static_cast<int64_t>(info.st_mtime));
}

// Writes the feed or the sitemap of a catalog with a base address into the
// top folder, unless a file of that name there is not one a run left.
void WriteShareFile(TFolderOutput& output, const TModernFolder& folder, TPageKind kind, TThemePage page,
                    const char* name, const TThemeView& view) {
  if (!output.MayReplace(name)) {
    char path[kPathBufferSize];
    if (PathJoin(path, sizeof path, kMaxPath, output.Folder(), name)) {
      folder.run->report.AddWarning(TRunWarning::kNotReplaced, path, 0, "a file no run wrote");
    }
    return;
  }
  WriteModernPage(output, folder, kind, page, name, view);
}

// `path` ('/' separated, relative to the folder) URL-encoded and made
// relative to the top folder; empty when `path` is.
std::string FromTop(const std::string& folder_url, const std::string& path) {
  if (path.empty()) return std::string();
  std::string url = folder_url;
  AppendModernUrlPath(url, path.c_str());
  return url;
}

}  // namespace

void WriteModernFolderPages(TIndexRun& run, TModernTheme& theme, TModernCovers& covers, TSearchIndex& search,
                            TCatalogShare& share, const TModernAlbum& album, int32_t depth, const TFolderPlace& place, const char* first, TStringManager& subfolders,
                            TStringManager& images) {
  const char* folder = place.output;  // where everything of this folder is written
  const int64_t image_total = images.TotalEntries();
  const bool redirect = subfolders.TotalEntries() == 1 && image_total == 0;
  TFolderOutput output(run, folder);
  if (image_total == 0 && (subfolders.TotalEntries() == 0 || run.options.hlinks == 0)) {
    if (run.options.prune != 0 && !run.Terminated()) {
      output.PruneUnwritten();
      PruneModernFiles(folder, nullptr, 0);
      PruneAlbumZip(folder);
    }
    return;
  }
  RemoveLeftoverTemporaries(folder, place.leftovers);

  TModernFolder context;
  context.run = &run;
  context.depth = depth;
  context.folder = folder;
  context.place = &place;
  context.first = first;
  context.name = album.text.title.empty() ? FolderDisplayName(place.source, depth) : album.text.title;
  context.theme = &theme;
  ReadModernHeaderTemplate(run.options.headertemplate.c_str(), &context.head_extra, &context.body_top);
  ReadModernFooterTemplate(run.options.footertemplate.c_str(), &context.body_end);

  // Subfolder cards in hierarchy order, each with its cover taken out once.
  std::vector<TCard> cards;
  char child_path[kPathBufferSize];
  for (const TStrEntry* e = subfolders.SortedWalk(run.options.sort, CompareSubfolders); e != nullptr; e = e->walk) {
    if (e->count <= 0) continue;
    TCard card{e->name, std::string(), e->count, SubfolderFirstPage(run, folder, e->name), {}, false};
    const bool joined = PathJoin(child_path, sizeof child_path, kMaxPath, folder, e->name);
    if (joined) card.title = covers.TakeTitle(child_path);
    // A subfolder whose page could not be written is not linked.
    if (!SubfolderPageExists(folder, e->name, card.first.c_str())) continue;
    if (joined) card.has_cover = covers.Take(child_path, &card.cover);
    cards.push_back(std::move(card));
  }

  std::vector<const char*> names;
  names.reserve(static_cast<size_t>(image_total));
  for (const TStrEntry* e = SortedImageWalk(images, AlbumImageOrder(album.text, run.options.order)); e != nullptr;
       e = e->walk) {
    names.push_back(e->name);
  }
  if (album.text.reverse) std::reverse(names.begin(), names.end());
  const int32_t chosen_cover = AlbumCoverPosition(run, place, album.text, names);
  const std::string description = MarkdownToHtml(album.text.description);
  const int32_t count = static_cast<int32_t>(names.size());
  // One page per folder unless --per-page asks for more: lazy loading carries large folders.
  const int64_t per_page = run.options.perpage > 0 ? run.options.perpage : std::max<int64_t>(count, 1);
  const int32_t pages = count == 0 ? 1 : static_cast<int32_t>((count + per_page - 1) / per_page);

  TModernImageOptions options;
  ModernThumbnailBox(run.options.cellwidth, run.options.cellheight, run.options.crop, run.options.rowheight,
                     &options.cellwidth, &options.cellheight);
  options.crop = run.options.crop;
  options.rebuild = run.options.rebuild;
  options.decodes = &run.counters.decodedcount;
  options.reuses = &run.counters.reusedcount;
  options.video_mode = run.options.video;
  options.video_max_side = run.options.videomaxside;
  options.video_seconds_per_minute = run.options.videotimelimit;
  options.stop = &run.StopFlag();
  options.transcodes = &run.counters.transcodedcount;
  options.video_progress = &run.counters.videoprogress;
  TModernFolderImages produced_images(place.source, folder, names.data(), count, options);
  // Images taken from produced_images and kept for the filmstrip: positions
  // window_start to taken_end - 1.
  struct TTakenImage {
    TModernImageResult result;
    bool made = false;
  };
  std::deque<TTakenImage> window;
  int32_t window_start = 0;
  int32_t taken_end = 0;
  // The album's "Download all" ZIP, made before the pages that link it.
  const bool zipped = run.options.zip && MakeAlbumZip(run, place, names.data(), count);
  const TThemeView download = zipped ? DownloadView(context) : TThemeView(false);

  TModernCover own_cover;
  bool has_cover = false;
  const bool refresh = run.options.hlinks != 0 && redirect && !cards.empty();
  int32_t position = 0;
  std::vector<std::string> crumb_labels;
  const TThemeView crumbs = CrumbsView(context, album, &crumb_labels);
  // The albums a photo of this folder is in, below the top folder.
  std::string album_path;
  for (size_t k = 1; k < crumb_labels.size(); ++k) album_path += crumb_labels[k] + " / ";
  if (depth > 0) album_path += context.name;
  const std::string folder_url = FolderUrlFromTop(context);
  const TThemeView card_list = CardsView(run, cards);
  // With a base address: the preview picture and words of the folder's
  // pages, and the album's newest photo for the feed.
  std::string share_image;  // relative to the folder
  std::string newest;
  const std::string share_description = [&] {
    const std::string line = FirstLine(album.text.description);
    if (!line.empty() || count == 0) return line;
    return std::to_string(count) + (count == 1 ? " photo" : " photos");
  }();
  if (share.On() && count == 0) {
    const std::string thumbnails = std::string(kThumbnailFolder) + "/";
    for (const TCard& card : cards) {
      if (!card.has_cover || card.cover.url.compare(0, thumbnails.size(), thumbnails) != 0) continue;
      share_image = std::string(card.name) + "/" + card.cover.url;
      break;
    }
  }
  for (int32_t page = 0; page < pages; ++page) {
    std::string title = context.name;
    if (pages > 1) title += ", page " + std::to_string(page + 1) + " of " + std::to_string(pages);
    std::string refresh_url;
    if (refresh && page == 0) {
      AppendModernUrl(refresh_url, cards.front().name);
      refresh_url += '/';
      AppendModernUrl(refresh_url, cards.front().first.c_str());
    }
    // Values of a folder page (besides those of ModernPageView): body_top
    // (the header template's markup), site (the catalog title when no
    // header template is given, or false), crumbs, crumb (this page's own
    // breadcrumb: the root's label on the top page, else name), name, pager, folders
    // (the subfolder cards are shown), cards, grid (the page has images), videos (some are videos)
    // and cells.
    const std::string page_title = ModernTitle(context, title);
    TThemeView view = ModernPageView(context, page_title, refresh && page == 0 ? &refresh_url : nullptr, nullptr);
    view.set("body_top", context.body_top);
    view.set("site", run.options.headertemplate.empty() ? OptionalText(run.options.title) : TThemeView(false));
    view.set("crumbs", crumbs);
    view.set("crumb", depth == 0 ? CrumbRootLabel(context, album) : context.name);
    view.set("name", context.name);
    view.set("download", download);
    view.set("description", page == 0 ? TThemeView(OptionalText(description)) : TThemeView(false));
    view.set("pager", PagerView(context, page, pages));
    const bool hierarchy = (page == 0 || run.options.dirfirstpageonly == 0) && run.options.hlinks != 0 && !cards.empty();
    view.set("folders", hierarchy);
    view.set("cards", hierarchy ? card_list : TThemeView(TThemeView::type::list));
    // The top page: the search box and the index it loads.
    if (depth == 0 && page == 0) {
      TThemeView box;
      box.set("src", std::string(kSearchIndexFile));
      view.set("search", box);
    } else {
      view.set("search", false);
    }

    const std::string page_name = ModernPageName(context, page);
    // As in the classic style: a page that cannot be written ends the folder.
    if (!output.Open(TPageKind::kModernFolder, page_name.c_str())) return;
    int32_t page_cells = 0;  // counted once the page is in place
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, position + per_page));
    view.set("grid", position < end);
    TThemeView cells(TThemeView::type::list);
    bool page_videos = false;  // the page shows a video: the theme adds its cells' marks
    for (; position < end; ++position) {
      // The images of the viewer's filmstrip are taken ahead and kept until
      // they leave it.
      while (taken_end < count && taken_end <= position + kViewerStripSide) {
        TTakenImage taken;
        taken.made = produced_images.Take(taken_end, &taken.result);
        // A video's poster thumbnails, whether or not they were recorded.
        if (taken.result.video.is_video) taken.made = !taken.result.thumb_1x.empty();
        window.push_back(std::move(taken));
        ++taken_end;
      }
      while (window_start < position - kViewerStripSide) {
        window.pop_front();
        ++window_start;
      }
      TModernImageResult& result = window[static_cast<size_t>(position - window_start)].result;
      const bool made = window[static_cast<size_t>(position - window_start)].made;
      const char* name = names[static_cast<size_t>(position)];
      if (result.video.is_video) {
        ++run.counters.videocount;
        ReportVideo(run, place, name, result.video);
      }
      if (!result.failure.path.empty()) {
        run.report.AddFailure(TRunFailure::kThumbnail, result.failure.path.c_str(), result.failure.error,
                             result.failure.reason);
      } else if (!made && !result.video.is_video) {
        // An image that could not be decoded (refused for its size among
        // them) is a warning, as in the classic style; the page shows the original.
        char image_path[kPathBufferSize];
        if (PathJoin(image_path, sizeof image_path, kMaxPath, place.source, name)) {
          run.report.AddWarning(TRunWarning::kUnreadable, image_path, 0, "not a readable image");
        }
      }
      for (const TPhotoTextWarning& warning : result.text_warnings) {
        run.report.AddWarning(TRunWarning::kPhotoText, warning.path.c_str(), 0, warning.reason.c_str());
      }
      cells.push_back(CellView(context, name, result, made, position));
      page_videos = page_videos || result.video.is_video;
      // The album's chosen cover replaces the first image's.
      if (share.On() && (!has_cover || position == chosen_cover)) {
        share_image = made ? ShareImageOf(result) : std::string();
      }
      if (!has_cover || position == chosen_cover) {
        if (made && !result.thumb_1x.empty()) {
          own_cover = TModernCover{result.thumb_1x, result.thumb_width, result.thumb_height};
          has_cover = true;
        } else if (BrowserShowsPath(name) && result.facts.width > 0) {
          own_cover = TModernCover{OriginalLink(place, name), result.facts.width, result.facts.height};
          has_cover = true;
        }
      }
      TSearchEntry entry;
      entry.name = name;
      entry.page = folder_url;
      AppendModernUrl(entry.page, ViewerPageName(name).c_str());
      if (CellImage(context, name, result, made, &entry.thumbnail) != TCellImage::kNone) {
        entry.thumbnail.insert(0, folder_url);
      }
      entry.title = result.facts.text.title;
      entry.label = CellLabel(run, result.facts.text);
      entry.caption = result.facts.text.caption;
      entry.keywords = result.facts.text.keywords;
      entry.album = album_path;
      entry.date = PhotoDay(context, name, result.facts);
      search.Add(std::move(entry));
      TModernViewerImage viewer;
      viewer.name = name;
      viewer.result = &result;
      viewer.produced = made;
      viewer.folder_page = page_name;
      viewer.previous = position > 0 ? names[static_cast<size_t>(position - 1)] : nullptr;
      viewer.next = position + 1 < count ? names[static_cast<size_t>(position + 1)] : nullptr;
      viewer.position = position;
      viewer.count = count;
      for (int32_t i = window_start; i < taken_end; ++i) {
        const TTakenImage& frame = window[static_cast<size_t>(i - window_start)];
        viewer.strip.push_back({names[static_cast<size_t>(i)], &frame.result, frame.made, i == position});
      }
      TThemeView viewer_view = ModernViewerView(context, viewer);
      if (share.On()) {
        std::string page_url = folder_url;
        AppendModernUrl(page_url, ViewerPageName(name).c_str());
        share.AddPage(page_url);
        viewer_view.set("share", share.HeadView(page_url, ModernViewerTitle(context, name),
                                                FirstLine(result.facts.text.caption),
                                                made ? FromTop(folder_url, ShareImageOf(result)) : std::string()));
        const std::string time = ShareTimeOf(place, name, result.facts);
        if (time > newest) newest = time;
      }
      WriteModernPage(output, context, TPageKind::kViewer, TThemePage::kViewer, ViewerPageName(name).c_str(),
                      viewer_view);
      ++run.counters.filecount;
      ++page_cells;
      PostToOwner(run, WM_INDEX_PROGRESS);
    }
    view.set("cells", std::move(cells));
    view.set("videos", page_videos);
    if (share.On()) {
      std::string page_url = folder_url;
      AppendModernUrl(page_url, page_name.c_str());
      share.AddPage(page_url);
      view.set("share", share.HeadView(page_url, page_title, share_description, FromTop(folder_url, share_image)));
    }
    const uint64_t digest = theme.PageDigest(TThemePage::kFolder, view);
    if (!output.Current(page_name.c_str(), digest)) {
      ++run.counters.renderedcount;
      output.Page().Write(theme.Render(TThemePage::kFolder, view));
      if (!output.Close(&digest)) {
        run.counters.filecount -= page_cells;  // the cells of a page not written were not written
        return;
      }
    }
    // A catalog counts once its first page is in place.
    if (page == 0) ++run.counters.indexcount;
  }

  // A folder without images of its own shows its first subfolder's cover.
  if (!has_cover) {
    for (const TCard& card : cards) {
      if (!card.has_cover) continue;
      own_cover = TModernCover{std::string(card.name) + "/" + card.cover.url, card.cover.width, card.cover.height};
      has_cover = true;
      break;
    }
  }
  if (share.On() && count > 0) {
    TShareAlbum entry;
    entry.title = context.name;
    entry.page = folder_url;
    AppendModernUrl(entry.page, ModernPageName(context, 0).c_str());
    entry.updated = newest.empty() ? std::string(kShareTimeUnknown) : newest;
    entry.summary = share_description;
    entry.image = FromTop(folder_url, share_image);
    share.AddAlbum(std::move(entry));
  }
  if (depth == 0) output.Write(TPageKind::kSearchIndex, kSearchIndexFile, search.ScriptText());
  if (depth == 0 && share.On()) {
    std::string home;
    AppendModernUrl(home, ModernPageName(context, 0).c_str());
    WriteShareFile(output, context, TPageKind::kFeed, TThemePage::kFeed, kFeedFile, share.FeedView(home));
    WriteShareFile(output, context, TPageKind::kSitemap, TThemePage::kSitemap, kSitemapFile, share.SitemapView());
  }
  if (has_cover) covers.Record(folder, std::move(own_cover));
  covers.RecordTitle(folder, album.text.title);
  if (run.options.blinks != 0 && !WriteBackLinkPage(output, context, redirect && depth > 0)) return;
  if (run.options.prune != 0 && !run.Terminated()) {
    output.PruneUnwritten();
    PruneModernFiles(folder, names.data(), count);
    if (!zipped) PruneAlbumZip(folder);
  }
}
