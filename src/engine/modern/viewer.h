#pragma once
// The viewer page of one image in the modern style: static HTML that works
// without script. The photo fitted to the window (its web copy when there
// is one, else the original), Previous / Next / back to the folder page that
// holds the image, the file name, pixel size and the EXIF facts present, a
// link to the original and a Download link, a filmstrip of its neighbours;
// the theme's script adds the keys, swipes, slideshow, zoom, full screen
// and the info panel's toggle.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/modern/images.h"
#include "engine/modern/page_parts.h"

// A photo of the filmstrip: one of the image's neighbours, or the image itself.
struct TModernViewerNeighbour {
  const char* name = nullptr;
  const TModernImageResult* result = nullptr;
  bool produced = false;
  bool current = false;                  // the image the page shows
};

struct TModernViewerImage {
  const char* name = nullptr;            // the image's file name
  const TModernImageResult* result = nullptr;
  bool produced = false;                 // the images of `result` were made
  std::string folder_page;               // file name of the folder page holding it
  const char* previous = nullptr;        // neighbours' file names, or null
  const char* next = nullptr;
  int32_t position = 0;                  // 0-based, of `count`
  int32_t count = 0;
  // The filmstrip in folder order: up to kViewerStripSide images before and
  // after the image, and the image itself.
  std::vector<TModernViewerNeighbour> strip;
};

inline constexpr int32_t kViewerStripSide = 3;

// The id of the folder page's cell of the image at `position` (0-based), to
// which the viewer's Close link leads.
std::string ModernCellId(int32_t position);

// The values of the page (TThemePage::kViewer); WriteModernPage renders and
// writes it.
TThemeView ModernViewerView(const TModernFolder& folder, const TModernViewerImage& image);

// The viewer page's title: "NAME - FOLDER - CATALOG TITLE".
std::string ModernViewerTitle(const TModernFolder& folder, const char* name);
