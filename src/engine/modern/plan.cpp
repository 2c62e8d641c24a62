/*
 * Works out, from an image's upright size, the size and source region of each of its modern
 * outputs. PlanModernImages makes the 1x thumbnail with Fitted or Cropped. It doubles that 1x into
 * a 2x only when the source region has the pixels, and adds a web copy fitted to kWebCopyLongSide.
 * StoredOutput maps an upright output onto a stored image whose sides are swapped, and
 * ModernThumbnailBox gives the box the grid fits thumbnails into.
 */
#include "engine/modern/plan.h"

#include <algorithm>
#include <cmath>

#include "engine/run/index_options.h"

namespace {

constexpr int32_t kMaxCellSide = 4096;

// Rounds to the nearest pixel and keeps the side within 1..limit, so a very thin image never
// yields a zero side.
int32_t RoundedSide(double value, int32_t limit) {
  const auto side = static_cast<int32_t>(std::lround(value));
  return std::clamp(side, 1, limit);
}

// Fitted inside box_width x box_height, never enlarged; the whole image.
TModernOutput Fitted(int32_t width, int32_t height, int32_t box_width, int32_t box_height) {
  TModernOutput out;
  // Example: 4000x3000 into 400x400 gives scale min(0.1, 0.133, 1) = 0.1, so 400x300.
  const double scale = std::min({static_cast<double>(box_width) / width, static_cast<double>(box_height) / height, 1.0});
  out.wanted = true;
  out.width = RoundedSide(width * scale, box_width);
  out.height = RoundedSide(height * scale, box_height);
  out.region = TResampleRegion{0, 0, static_cast<double>(width), static_cast<double>(height)};
  return out;
}

// Filling box_width x box_height, the overflow cut evenly on both sides, never
// enlarged (a smaller image gives a smaller output).
TModernOutput Cropped(int32_t width, int32_t height, int32_t box_width, int32_t box_height) {
  TModernOutput out;
  // The larger ratio makes both sides cover the box. Example: 4000x3000 into 300x300 gives scale
  // 0.1, so 400x300, clamped to 300x300.
  const double scale =
      std::min(std::max(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height), 1.0);
  out.wanted = true;
  out.width = RoundedSide(width * scale, box_width);
  out.height = RoundedSide(height * scale, box_height);
  // Maps the output back to source pixels, capped at the image. In the 300x300 example the region
  // is 3000x3000 at left 500.
  const double region_width = std::min(out.width / scale, static_cast<double>(width));
  const double region_height = std::min(out.height / scale, static_cast<double>(height));
  out.region = TResampleRegion{(width - region_width) / 2, (height - region_height) / 2, region_width, region_height};
  return out;
}

}  // namespace

bool PlanModernImages(int32_t width, int32_t height, const TModernImageOptions& options, bool needs_web_copy,
                      TModernPlan* plan) {
  *plan = TModernPlan{};
  // Zero sides would divide by zero in Fitted and Cropped.
  if (width < 1 || height < 1) return false;
  if (options.cellwidth < 1 || options.cellheight < 1 || options.cellwidth > kMaxCellSide ||
      options.cellheight > kMaxCellSide)
    return false;
  plan->thumb_1x = options.crop == 1 ? Cropped(width, height, options.cellwidth, options.cellheight)
                                     : Fitted(width, height, options.cellwidth, options.cellheight);
  // Twice the pixels from the same part of the source, when it has them.
  const TModernOutput& one = plan->thumb_1x;
  // Example: a 1x of 400x300 from a 4000x3000 region gets an 800x600 2x. Otherwise thumb_2x stays
  // unwanted.
  if (one.region.width >= 2.0 * one.width && one.region.height >= 2.0 * one.height) {
    plan->thumb_2x = one;
    plan->thumb_2x.width = one.width * 2;
    plan->thumb_2x.height = one.height * 2;
  }
  if (needs_web_copy || std::max(width, height) > kWebCopyLongSide)
    plan->web = Fitted(width, height, kWebCopyLongSide, kWebCopyLongSide);
  return true;
}

TModernOutput StoredOutput(const TModernOutput& upright, bool swap_sides) {
  if (!swap_sides) return upright;
  TModernOutput stored = upright;
  stored.width = upright.height;
  stored.height = upright.width;
  // Swaps left with top and width with height, transposing the region onto the stored image.
  stored.region = TResampleRegion{upright.region.top, upright.region.left, upright.region.height, upright.region.width};
  return stored;
}

void ModernThumbnailBox(int32_t cellwidth, int32_t cellheight, bool crop, int32_t rowheight, int32_t* box_width,
                        int32_t* box_height) {
  *box_height = std::clamp(rowheight, kMinRowHeight, kMaxRowHeight);
  *box_width = kWidestGridCell;
  // A cropped cell keeps its cellwidth:cellheight shape at the clamped row height. Example: a 4:3
  // cell at height 200 gives a width of 267.
  if (crop && cellwidth > 0 && cellheight > 0) {
    *box_width = RoundedSide(static_cast<double>(*box_height) * cellwidth / cellheight, kWidestGridCell);
  }
}
