// The modern style's per-image thumbnails and web copies: their quality
// against a reference Lanczos-3 reduction, EXIF orientation, ICC conversion,
// cropping, names, reuse through the manifest, and failures.

#include "engine/modern/images.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/store/generated_names.h"
#include "engine/store/modern_manifest.h"
#include "fixtures/detail_image.h"
#include "fixtures/exif_writer.h"
#include "fixtures/image_writers.h"
#include "fixtures/jpeg_fixtures.h"
#include "fixtures/photo_text_writer.h"
#include "fixtures/png_tiff_writers.h"
#include "fixtures/tree_writer.h"
#include "raster/orient.h"

namespace {

namespace fs = std::filesystem;

// The Lanczos-3 reduction of `region` of `source` to out_width x out_height,
// in double precision, taps beyond the edges taken from the edge pixels.
struct TAxisWeights {
  // After clamping, taps past either edge are folded into index 0 or source_count - 1. So `first`
  // is never negative, and `first` plus the tap count never exceeds source_count.
  std::vector<int> first;                     // per output: first source index with a weight
  std::vector<std::vector<double>> weights;   // per output: weights from `first` on
};

// The windowed sinc sinc(x)·sinc(x/3), written as 3·sin(πx)·sin(πx/3)/(πx)². It is zero from |x| =
// 3 outward, and x = 0 returns 1 directly to avoid 0/0.
double Lanczos3(double x) {
  if (std::fabs(x) >= 3.0) return 0.0;
  if (x == 0.0) return 1.0;
  const double a = M_PI * x;
  return 3.0 * std::sin(a) * std::sin(a / 3.0) / (a * a);
}

// Output i is centred at source position start + (i + 0.5)·scale, where scale = length/out_count.
// When reducing, the kernel is widened by scale; it never narrows below 1. Example: 1200 rows to
// 100 gives scale 12. Output 0 is centred at 6 and its taps run from floor(6 - 36) = -30 to ceil(6
// + 36) = 42. Taps -30 to -1 land on row 0.
TAxisWeights ReferenceAxis(int source_count, double start, double length, int out_count) {
  TAxisWeights axis;
  const double scale = length / out_count;
  const double filter = std::max(scale, 1.0);
  for (int i = 0; i < out_count; ++i) {
    const double centre = start + (i + 0.5) * scale;
    const int left = static_cast<int>(std::floor(centre - 3 * filter));
    const int right = static_cast<int>(std::ceil(centre + 3 * filter));
    // A weight slot for every source index lets clamped taps add onto the edge pixel rather than
    // being lost.
    std::vector<double> w(static_cast<size_t>(source_count), 0.0);
    double total = 0;
    for (int j = left; j <= right; ++j) {
      const double v = Lanczos3((j + 0.5 - centre) / filter);
      w[static_cast<size_t>(std::clamp(j, 0, source_count - 1))] += v;
      // `total` sums every raw weight, clamped ones included. Dividing by it makes each output's
      // taps sum to 1, since the sampled Lanczos weights do not, and a flat area keeps its value.
      total += v;
    }
    // Only indices from lo to hi can hold weight, so only that span is kept.
    const int lo = std::clamp(left, 0, source_count - 1);
    const int hi = std::clamp(right, 0, source_count - 1);
    std::vector<double> taps(w.begin() + lo, w.begin() + hi + 1);
    for (double& v : taps) v /= total;
    axis.first.push_back(lo);
    axis.weights.push_back(taps);
  }
  return axis;
}

// A separable reduction. The horizontal pass filters every source row into doubles, then the
// vertical pass combines those rows, so values are rounded only once at the end. The region may be
// fractional, as in the crop case.
TRgbImage ReferenceReduction(const TRgbImage& source, double left, double top, double width, double height,
                             int out_width, int out_height) {
  const TAxisWeights xs = ReferenceAxis(source.width, left, width, out_width);
  const TAxisWeights ys = ReferenceAxis(source.height, top, height, out_height);
  // One double per channel for each source row and output column; for example 1200 × 133 × 3 for a
  // 1600×1200 source fitted to 133 columns.
  std::vector<double> rows(static_cast<size_t>(source.height) * out_width * 3, 0.0);
  for (int y = 0; y < source.height; ++y) {
    for (int i = 0; i < out_width; ++i) {
      const std::vector<double>& taps = xs.weights[static_cast<size_t>(i)];
      for (size_t k = 0; k < taps.size(); ++k) {
        // first + k stays inside the row because the taps were clamped when built.
        const uint8_t* p = source.Pixel(xs.first[static_cast<size_t>(i)] + static_cast<int>(k), y);
        for (int c = 0; c < 3; ++c) rows[(static_cast<size_t>(y) * out_width + i) * 3 + c] += taps[k] * p[c];
      }
    }
  }
  TRgbImage out;
  out.width = out_width;
  out.height = out_height;
  out.rgb.resize(static_cast<size_t>(out_width) * out_height * 3);
  for (int j = 0; j < out_height; ++j) {
    for (int i = 0; i < out_width; ++i) {
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        const std::vector<double>& taps = ys.weights[static_cast<size_t>(j)];
        for (size_t k = 0; k < taps.size(); ++k) {
          const size_t y = static_cast<size_t>(ys.first[static_cast<size_t>(j)]) + k;
          v += taps[k] * rows[(y * out_width + i) * 3 + c];
        }
        // The negative lobes can push a value below 0 or above 255 near sharp edges, so the
        // rounded value is clamped.
        out.Pixel(i, j)[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return out;
}

// PSNR over all bytes. Unequal or empty buffers give 0, so a ≥ check fails, and identical buffers
// give 99 instead of infinity. An MSE of 65 gives 10·log10(65025/65) ≈ 30.0 dB, the threshold used
// below.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Repackages decoded pixels so the reference code can index them with Pixel().
TRgbImage ToImage(const TDecodedJpeg& decoded) {
  TRgbImage image;
  image.width = decoded.width;
  image.height = decoded.height;
  image.rgb = decoded.pixels;
  return image;
}

// Each test gets its own scratch folder. options_ starts at its defaults, and a test's changes to
// crop or cellwidth carry over to its later calls.
class ModernImagesTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_.path(); }
  std::string In(const std::string& relative) const { return dir_.Join(relative); }
  TDecodedJpeg Decode(const std::string& relative) const { return DecodeJpegFile(In(relative)); }

  TScratchDir dir_{"vc-modern"};
  TModernImageOptions options_;
};

// The reference is built from the stored JPEG as decoded, turned upright in the test. The source's
// own coding loss is shared by both sides, so the PSNR judges only the reduction, at scale 1 and,
// where made, scale 2.
TEST_F(ModernImagesTest, ThumbnailsMatchAReferenceLanczosReduction) {
  struct TCase {
    const char* label;
    int width;
    int height;
    int32_t orientation;
    int32_t crop;
  } cases[] = {
      {"landscape fitted", 1600, 1200, 1, 0},
      {"portrait fitted, turned", 900, 1400, 6, 0},
      {"landscape cropped, mirrored", 1500, 800, 2, 1},
      {"small fitted, no DCT scaling", 400, 330, 1, 0},
      {"large, thumbnails from the web copy", 2600, 1700, 1, 0},
  };
  // 4:4:4 at quality 95 keeps full chroma, so the source's coding adds little error to either
  // side.
  TJpegFixtureOptions coding;
  coding.flavour = TJpegFlavour::kBaseline444;
  coding.quality = 95;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The widths differ across the cases, so each case writes its own file and gets its own
    // thumbnails.
    const std::string name = std::string("d") + std::to_string(c.width) + ".jpg";
    const TRgbImage upright = MakeDetailImage(c.width, c.height, static_cast<uint32_t>(c.width));
    ASSERT_TRUE(WriteBytesFile(In(name), EncodeOrientedJpeg(upright, c.orientation, coding)));
    // The reference starts from the same decoded pixels, turned upright.
    const TRgbImage stored = ToImage(DecodeJpegBytes(ReadBytesFile(In(name))));
    // OrientedSource gives, for each upright pixel, where it lies in the stored image. Copying
    // from there undoes the EXIF turn or mirror.
    TRgbImage decoded_upright = upright;
    for (int y = 0; y < upright.height; ++y) {
      for (int x = 0; x < upright.width; ++x) {
        int32_t sx = 0;
        int32_t sy = 0;
        OrientedSource(c.orientation, x, y, stored.width, stored.height, &sx, &sy);
        std::copy_n(stored.Pixel(sx, sy), 3, decoded_upright.Pixel(x, y));
      }
    }
    options_.crop = c.crop;
    TModernImageResult result;
    ASSERT_TRUE(ProduceModernImages(Folder().c_str(), name.c_str(), options_, &result));
    EXPECT_EQ(result.facts.width, c.width);
    EXPECT_EQ(result.facts.height, c.height);
    for (int scale : {1, 2}) {
      const std::string& relative = scale == 1 ? result.thumb_1x : result.thumb_2x;
      // No 2x thumbnail is made when the source lacks the pixels for it, so that scale is skipped.
      if (scale == 2 && relative.empty()) continue;
      const TDecodedJpeg thumb = Decode(relative);
      ASSERT_TRUE(thumb.ok) << relative;
      ASSERT_EQ(thumb.width, result.thumb_width * scale);
      ASSERT_EQ(thumb.height, result.thumb_height * scale);
      double left = 0, top = 0, width = c.width, height = c.height;
      // The fill scale is the larger of the two cell ratios, capped at 1 so nothing is enlarged.
      // The covered region is the 1x thumb size divided by it, centred. Example: 1500×800 gives
      // max(0.093, 0.125) = 0.125. A 140×100 thumb then covers 1120×800 from left 190, top 0. The
      // 2x thumb uses the same region.
      if (c.crop == 1) {
        const double s = std::min(std::max(140.0 / c.width, 100.0 / c.height), 1.0);
        width = result.thumb_width / s;
        height = result.thumb_height / s;
        left = (c.width - width) / 2;
        top = (c.height - height) / 2;
      }
      const TRgbImage reference =
          ReferenceReduction(decoded_upright, left, top, width, height, thumb.width, thumb.height);
      const double psnr = Psnr(reference.rgb, thumb.pixels);
      EXPECT_GE(psnr, 30.0) << relative;
    }
  }
}

// The colour at (x, y) of a decoded JPEG, as the quadrant it should be.
void ExpectColour(const TDecodedJpeg& image, int x, int y, int r, int g, int b, int tolerance) {
  // Pixels are interleaved RGB, row-major.
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  EXPECT_NEAR(p[0], r, tolerance) << x << "," << y;
  EXPECT_NEAR(p[1], g, tolerance) << x << "," << y;
  EXPECT_NEAR(p[2], b, tolerance) << x << "," << y;
}

// The quadrant image is red at top left, green at top right, blue at bottom left and white at
// bottom right. Each is sampled at its centre with a tolerance of 40 for JPEG blur.
void ExpectUprightQuadrants(const TDecodedJpeg& image) {
  ASSERT_TRUE(image.ok);
  const int w = image.width;
  const int h = image.height;
  ExpectColour(image, w / 4, h / 4, 255, 0, 0, 40);
  ExpectColour(image, w * 3 / 4, h / 4, 0, 255, 0, 40);
  ExpectColour(image, w / 4, h * 3 / 4, 0, 0, 255, 40);
  ExpectColour(image, w * 3 / 4, h * 3 / 4, 255, 255, 255, 40);
}

// The facts report the upright 400×300 and the stored tag, whatever the orientation.
TEST_F(ModernImagesTest, EveryExifOrientationGivesUprightImages) {
  const TRgbImage upright = MakeQuadrantImage(400, 300);
  for (int32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string name = "o" + std::to_string(orientation) + ".jpg";
    ASSERT_TRUE(WriteBytesFile(In(name), EncodeOrientedJpeg(upright, orientation)));
    TModernImageResult result;
    ASSERT_TRUE(ProduceModernImages(Folder().c_str(), name.c_str(), options_, &result));
    EXPECT_EQ(result.facts.width, 400);
    EXPECT_EQ(result.facts.height, 300);
    EXPECT_EQ(result.facts.orientation, orientation);
    // 400×300 fitted in 140×100 is limited by height: 400·100/300 = 133.3, giving 133.
    EXPECT_EQ(result.thumb_width, 133);
    EXPECT_EQ(result.thumb_height, 100);
    ExpectUprightQuadrants(Decode(result.thumb_1x));
    ExpectUprightQuadrants(Decode(result.thumb_2x));
    // The browser would not turn a copy for the viewer: a turned one is made,
    // an upright original of this size serves as it is.
    if (orientation == 1) {
      EXPECT_TRUE(result.web_copy.empty());
    } else {
      ASSERT_FALSE(result.web_copy.empty());
      EXPECT_EQ(result.web_width, 400);
      EXPECT_EQ(result.web_height, 300);
      ExpectUprightQuadrants(Decode(result.web_copy));
    }
  }
}

// Builds an RGB profile with lcms2 from a D65 white point, the given primaries and gamma 2.2, then
// serialises it.
std::vector<uint8_t> AdobeLikeProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  // The first save, with a null buffer, only reports the size needed.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST_F(ModernImagesTest, EmbeddedProfilesAreConvertedToSrgb) {
  const std::vector<uint8_t> profile = AdobeLikeProfile();
  // A profile of over 200 bytes shows that serialisation produced one.
  ASSERT_GT(profile.size(), 200u);
  const uint8_t colour[3] = {100, 150, 200};
  // What that colour is in sRGB, by lcms2 directly.
  uint8_t expected[3] = {};
  {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Perceptual intent, 8-bit RGB both ways; the thumbnails must land within 4 of this result.
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(t, colour, expected, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
  }
  // The conversion must show: the values differ clearly from the stored ones.
  ASSERT_GT(std::abs(expected[1] - colour[1]) + std::abs(expected[0] - colour[0]), 10);

  TJpegFixtureOptions coding;
  coding.flavour = TJpegFlavour::kBaseline444;
  coding.quality = 98;
  // A solid colour at quality 98 and 4:4:4 keeps the centre pixel close to the stored value before
  // any profile is applied.
  const std::vector<uint8_t> plain = EncodeJpeg(MakeSolidImage(600, 400, colour[0], colour[1], colour[2]), coding);
  // The profile in three chunks, as large profiles come.
  ASSERT_TRUE(WriteBytesFile(In("adobe.jpg"), InsertIccProfile(plain, profile, profile.size() / 3 + 1)));
  ASSERT_TRUE(WriteBytesFile(In("plain.jpg"), plain));
  // Chunks that do not make up a profile are ignored.
  std::vector<uint8_t> broken = InsertIccProfile(plain, profile, profile.size() / 3 + 1);
  broken[4 + 2 + 12] = 7;  // first chunk claims sequence number 7
  ASSERT_TRUE(WriteBytesFile(In("broken.jpg"), broken));

  TModernImageResult result;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "adobe.jpg", options_, &result));
  // The conversion must reach both thumbnail scales.
  for (const std::string* relative : {&result.thumb_1x, &result.thumb_2x}) {
    const TDecodedJpeg thumb = Decode(*relative);
    ASSERT_TRUE(thumb.ok);
    ExpectColour(thumb, thumb.width / 2, thumb.height / 2, expected[0], expected[1], expected[2], 4);
  }
  // With no usable profile, the thumbnail keeps the stored colour unchanged.
  for (const char* name : {"plain.jpg", "broken.jpg"}) {
    ASSERT_TRUE(ProduceModernImages(Folder().c_str(), name, options_, &result)) << name;
    const TDecodedJpeg thumb = Decode(result.thumb_1x);
    ExpectColour(thumb, thumb.width / 2, thumb.height / 2, colour[0], colour[1], colour[2], 4);
  }
}

TEST_F(ModernImagesTest, CropFillsTheCellFromTheCentre) {
  // A wide picture: red outer thirds, blue centre third.
  TRgbImage wide = MakeSolidImage(900, 200, 0, 0, 255);
  for (int y = 0; y < wide.height; ++y) {
    for (int x = 0; x < wide.width; ++x) {
      // Columns 0–299 and 600–899 turn red; the middle third stays blue.
      if (x < 300 || x >= 600) {
        uint8_t* p = wide.Pixel(x, y);
        p[0] = 255;
        p[2] = 0;
      }
    }
  }
  ASSERT_TRUE(WriteJpegFile(In("wide.jpg"), wide));
  options_.crop = 1;
  TModernImageResult result;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "wide.jpg", options_, &result));
  // Cropped, the fill scale is max(140/900, 100/200) = 0.5. The 280×200 region is centred at
  // columns 310–589, inside the blue third, so both edge samples are blue.
  EXPECT_EQ(result.thumb_width, 140);
  EXPECT_EQ(result.thumb_height, 100);
  for (const std::string* relative : {&result.thumb_1x, &result.thumb_2x}) {
    const TDecodedJpeg thumb = Decode(*relative);
    ASSERT_TRUE(thumb.ok);
    EXPECT_EQ(thumb.width, relative == &result.thumb_1x ? 140 : 280);
    // Only the blue centre is left.
    ExpectColour(thumb, 2, thumb.height / 2, 0, 0, 255, 30);
    ExpectColour(thumb, thumb.width - 3, thumb.height / 2, 0, 0, 255, 30);
  }
  // Fitted, the same picture keeps its aspect and shows its red sides.
  options_.crop = 0;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "wide.jpg", options_, &result));
  EXPECT_EQ(result.thumb_width, 140);
  // Fitted, the scale is min(140/900, 100/200) ≈ 0.156, so the height is 200 × 0.156 ≈ 31. Column
  // 3 maps into the red left third.
  EXPECT_EQ(result.thumb_height, 31);
  ExpectColour(Decode(result.thumb_1x), 3, 15, 255, 0, 0, 30);
}

// The sizes are rounded to nearest. For tall.jpg the web copy is 1000·2048/3000 = 682.7, giving
// 683, while big.jpg's thumb is 2000·140/3000 = 93.3, giving 93. strip crop's fill scale of
// max(0.14, 2) is capped at 1, so it crops 140×50 without enlarging.
TEST_F(ModernImagesTest, SizesNamesAndWhichCopiesAreMade) {
  struct TCase {
    const char* name;
    int width;
    int height;
    int32_t crop;
    int thumb_width;
    int thumb_height;
    bool has_2x;
    int web_width;  // 0: no web copy
    int web_height;
  } cases[] = {
      {"big.jpg", 3000, 2000, 0, 140, 93, true, 2048, 1365},
      {"tall.jpg", 1000, 3000, 0, 33, 100, true, 683, 2048},
      {"medium.jpg", 600, 400, 0, 140, 93, true, 0, 0},
      {"small.jpg", 150, 100, 0, 140, 93, false, 0, 0},    // no pixels for 2x
      {"tiny.jpg", 60, 40, 0, 60, 40, false, 0, 0},        // never enlarged
      {"tiny crop.jpg", 60, 40, 1, 60, 40, false, 0, 0},
      {"strip crop.jpg", 1000, 50, 1, 140, 50, false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteJpegFile(In(c.name), MakeGradientImage(c.width, c.height)));
    options_.crop = c.crop;
    TModernImageResult result;
    ASSERT_TRUE(ProduceModernImages(Folder().c_str(), c.name, options_, &result));
    char stem[32];
    // Every output name comes from the source's stem inside quarto_tn.
    NamedImageStem(c.name, stem, sizeof stem);
    const std::string base = std::string("quarto_tn/") + stem;
    EXPECT_EQ(result.thumb_1x, base + "-1x.jpg");
    EXPECT_EQ(result.thumb_2x, c.has_2x ? base + "-2x.jpg" : "");
    EXPECT_EQ(result.web_copy, c.web_width > 0 ? base + "-web.jpg" : "");
    EXPECT_EQ(result.thumb_width, c.thumb_width);
    EXPECT_EQ(result.thumb_height, c.thumb_height);
    EXPECT_EQ(result.web_width, c.web_width);
    EXPECT_EQ(result.web_height, c.web_height);
    const TDecodedJpeg thumb = Decode(result.thumb_1x);
    EXPECT_EQ(thumb.width, c.thumb_width);
    EXPECT_EQ(thumb.height, c.thumb_height);
    // Baseline, no metadata beyond JFIF.
    EXPECT_EQ(thumb.sof_marker, 0xC0);
    if (c.web_width > 0) {
      const TDecodedJpeg web = Decode(result.web_copy);
      EXPECT_EQ(web.width, c.web_width);
      EXPECT_EQ(web.height, c.web_height);
    }
    // Each optional file exists exactly when its result field names it, so no unlisted copy is
    // written.
    for (const char* suffix : {"-2x.jpg", "-web.jpg"}) {
      const bool expected = std::string(suffix) == "-2x.jpg" ? c.has_2x : c.web_width > 0;
      EXPECT_EQ(fs::exists(In(base + suffix)), expected) << suffix;
    }
  }
}

// The BMP gets a web copy at its own 300 px width. The GIF is fitted to 140×93 and gets none.
TEST_F(ModernImagesTest, OtherFormatsGetAWebCopyWhenBrowsersCannotShowThem) {
  ASSERT_TRUE(WriteTestBmp24(In("p.bmp"), 300, 200));
  ASSERT_TRUE(WriteTestGif(In("p.gif"), 300, 200));
  TModernImageResult result;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "p.bmp", options_, &result));
  EXPECT_EQ(result.thumb_width, 140);
  EXPECT_EQ(result.web_width, 300);
  EXPECT_TRUE(Decode(result.web_copy).ok);
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "p.gif", options_, &result));
  EXPECT_EQ(result.thumb_height, 93);
  EXPECT_TRUE(result.web_copy.empty());
}

// A strip so tall that the web copy's side times the image's exceeds an int:
// the decode size the outputs need is worked out without overflowing.
TEST_F(ModernImagesTest, AStripTallerThanAMillionRowsGetsItsImages) {
  // 2048 × 1,100,000 ≈ 2.25e9 is past the int32 limit of about 2.147e9. The 2-pixel width, far
  // below one pixel once scaled to 100 rows, comes out as 1.
  const int32_t height = 1100000;
  TTestTiffOptions tiff;
  tiff.layout = TTestTiffLayout::kGrey;
  tiff.compression = 8;
  tiff.rows_per_strip = 4096;
  TRgbaImage reference;
  ASSERT_TRUE(WriteTestTiff(In("strip.tif"), 2, height,
                           [](int32_t, int32_t y) { return TTestRgba{static_cast<uint8_t>(y), 0, 0, 255}; }, tiff,
                           &reference));
  TModernImageResult result;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "strip.tif", options_, &result));
  EXPECT_EQ(result.thumb_width, 1);
  EXPECT_EQ(result.thumb_height, 100);
  const TDecodedJpeg thumb = Decode(result.thumb_1x);
  EXPECT_EQ(thumb.width, 1);
  EXPECT_EQ(thumb.height, 100);
}

// Nanosecond mtime, or -1 when stat fails.
int64_t ModifiedNs(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

TEST_F(ModernImagesTest, UnchangedImagesAreReusedWithoutDecoding) {
  ASSERT_TRUE(WriteJpegFile(In("a.jpg"), MakePhotoLikeImage(800, 600, 3)));
  TModernImageResult first;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &first));
  ASSERT_TRUE(fs::exists(In(std::string("quarto_tn/") + kModernManifestFile)));
  const std::string one = In(first.thumb_1x);
  const std::string two = In(first.thumb_2x);
  const std::vector<uint8_t> made = ReadBytesFile(one);

  // The manifest vouches for the files: a changed 1x file is not even looked
  // at, so nothing was decoded.
  ASSERT_TRUE(WriteBytesFile(one, {'x'}));
  TModernImageResult again;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &again));
  EXPECT_EQ(again.thumb_1x, first.thumb_1x);
  EXPECT_EQ(again.thumb_width, first.thumb_width);
  // The 'x' surviving shows the manifest entry was trusted and nothing was rewritten.
  EXPECT_EQ(ReadBytesFile(one), std::vector<uint8_t>{'x'});

  // A touched source is made again; files whose bytes come out the same stay untouched.
  const int64_t two_time = ModifiedNs(two);
  // Moving the source 5 s later changes its stamp, so the entry no longer holds. Re-encoding the
  // same pixels gives the same bytes. The 1x file returns to `made`, replacing the 'x', while the
  // unchanged 2x file keeps its mtime.
  fs::last_write_time(In("a.jpg"), fs::last_write_time(In("a.jpg")) + std::chrono::seconds(5));
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &again));
  EXPECT_EQ(ReadBytesFile(one), made);
  EXPECT_EQ(ModifiedNs(two), two_time);

  // Other settings, a missing file, or a damaged manifest: made again.
  options_.cellwidth = 100;
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &again));
  EXPECT_EQ(again.thumb_width, 100);
  // A missing output also voids the entry, and the 2x file is made again.
  fs::remove(In(again.thumb_2x));
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &again));
  EXPECT_TRUE(fs::exists(In(again.thumb_2x)));
  const std::string manifest = In(std::string("quarto_tn/") + kModernManifestFile);
  std::vector<uint8_t> text = ReadBytesFile(manifest);
  ASSERT_TRUE(WriteBytesFile(one, {'x'}));
  // Cutting 3 bytes makes the manifest unreadable, so the 'x' 1x file is replaced by a decodable
  // one.
  text.resize(text.size() - 3);
  ASSERT_TRUE(WriteBytesFile(manifest, text));
  ASSERT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options_, &again));
  EXPECT_TRUE(Decode(again.thumb_1x).ok);
}

// Tabs, newlines and backslashes in names and the camera field survive the round trip. An unset
// thumb_2x reads back empty. A lookup needs all four stamp fields to match: changing the last from
// 10 to 11 misses.
TEST_F(ModernImagesTest, ManifestReadsBackWholeOrNotAtAll) {
  std::vector<TModernManifestEntry> entries(2);
  entries[0].name = "tab\there.jpg";
  entries[1].name = "new\nline\\.jpg";
  for (TModernManifestEntry& e : entries) {
    e.source = TFileStamp{1234, 5678, 9, 10};
    e.cellwidth = 140;
    e.cellheight = 100;
    e.version = kModernEncoderVersion;
    e.result.facts.width = 4000;
    e.result.facts.height = 3000;
    e.result.facts.camera = "Cam\tera";
    e.result.thumb_width = 140;
    e.result.thumb_height = 105;
    e.result.thumb_1x = "x";
    e.result.web_copy = "y";
    e.result.web_width = 2048;
    e.result.web_height = 1536;
  }
  ASSERT_TRUE(WriteModernManifest(Folder().c_str(), entries));
  const std::vector<TModernManifestEntry> back = ReadModernManifest(Folder().c_str());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "new\nline\\.jpg");  // sorted by name
  EXPECT_EQ(back[1].name, "tab\there.jpg");
  EXPECT_EQ(back[1].result.facts.camera, "Cam\tera");
  EXPECT_EQ(back[1].result.web_height, 1536);
  EXPECT_TRUE(back[1].result.thumb_2x.empty());
  TModernImageOptions options;
  EXPECT_NE(FindModernEntry(back, "tab\there.jpg", TFileStamp{1234, 5678, 9, 10}, options), nullptr);
  EXPECT_EQ(FindModernEntry(back, "tab\there.jpg", TFileStamp{1234, 5678, 9, 11}, options), nullptr);

  const std::string path = In(std::string("quarto_tn/") + kModernManifestFile);
  const std::vector<uint8_t> whole = ReadBytesFile(path);
  // Every cut from 0 to size - 1 must read as empty, so a partly written manifest is never taken
  // for a shorter one.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    ASSERT_TRUE(WriteBytesFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut))));
    EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty()) << cut;
  }
}

// Videos' entries: their facts, the mode they were made under and their web
// copy read back; one whose poster could not be read has no thumbnail; a
// manifest of the version before videos still reads.
TEST_F(ModernImagesTest, ManifestKeepsVideosAndReadsTheVersionBeforeThem) {
  std::vector<TModernManifestEntry> entries(3);
  entries[0].name = "a.mov";
  entries[1].name = "b.mp4";
  entries[2].name = "c.jpg";
  for (TModernManifestEntry& e : entries) {
    e.source = TFileStamp{1234, 5678, 9, 10};
    e.cellwidth = 140;
    e.cellheight = 100;
    e.version = kModernEncoderVersion;
    e.result.thumb_width = 56;
    e.result.thumb_height = 100;
    e.result.thumb_1x = "x";
  }
  entries[0].video_mode = 1;
  entries[0].video_max_side = 1920;
  entries[0].sidecars = kTextsNotRead;
  // The stored video web copy is not read back as written: the "w" returns as the path built from
  // the stem and kNamedVideoSuffix.
  entries[0].result.video = TModernVideo{true, 0, 62003, "video/quicktime", false, "w", ""};
  entries[1].video_mode = 0;
  entries[1].sidecars = kTextsNotRead;
  // b.mp4 has no poster thumbnail: its size and 1x name are cleared.
  entries[1].result.video = TModernVideo{true, 302, 0, "video/mp4", false, "", ""};
  entries[1].result.thumb_width = 0;
  entries[1].result.thumb_height = 0;
  entries[1].result.thumb_1x.clear();
  ASSERT_TRUE(WriteModernManifest(Folder().c_str(), entries));
  const std::vector<TModernManifestEntry> back = ReadModernManifest(Folder().c_str());
  ASSERT_EQ(back.size(), 3u);
  char stem[32];
  NamedImageStem("a.mov", stem, sizeof stem);
  EXPECT_TRUE(back[0].result.video.is_video);
  EXPECT_EQ(back[0].result.video.duration_ms, 62003);
  EXPECT_EQ(back[0].result.video.mime_type, "video/quicktime");
  EXPECT_EQ(back[0].result.video.web_copy, std::string("quarto_tn/") + stem + kNamedVideoSuffix);
  EXPECT_EQ(back[1].result.video.code, 302);
  EXPECT_TRUE(back[1].result.thumb_1x.empty());
  EXPECT_FALSE(back[2].result.video.is_video);
  // A video's entry holds only under the mode it was made in; a photo's under any.
  TModernImageOptions options;
  // a.mov was made under mode 1 and b.mp4 under mode 0, so each is found only under its own mode;
  // c.jpg is found under both.
  for (const int32_t mode : {0, 1}) {
    options.video_mode = mode;
    EXPECT_EQ(FindModernEntry(back, "a.mov", TFileStamp{1234, 5678, 9, 10}, options) != nullptr, mode == 1);
    EXPECT_EQ(FindModernEntry(back, "b.mp4", TFileStamp{1234, 5678, 9, 10}, options) != nullptr, mode == 0);
    EXPECT_NE(FindModernEntry(back, "c.jpg", TFileStamp{1234, 5678, 9, 10}, options), nullptr);
  }

  // The version before videos: the same line without the video fields.
  const std::string path = In(std::string("quarto_tn/") + kModernManifestFile);
  const std::string text = ReadFileBytes(path);
  // c.jpg's line is cut back by its last 8 tab-separated fields and written under header version
  // 2, with an end line of 1 after that single entry.
  const size_t photo_line = text.find("\nc.jpg\t") + 1;
  std::string line = text.substr(photo_line, text.find('\n', photo_line) - photo_line);
  for (int field = 0; field < 8; ++field) line.resize(line.rfind('\t'));
  ASSERT_TRUE(WriteFileBytes(path, "vellumcast-modern-manifest\t2\n" + line + "\nend\t1\n"));
  const std::vector<TModernManifestEntry> old = ReadModernManifest(Folder().c_str());
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].name, "c.jpg");
  EXPECT_FALSE(old[0].result.video.is_video);
  // A line with the video fields under the old version's header is doubtful.
  ASSERT_TRUE(WriteFileBytes(path, "vellumcast-modern-manifest\t2\n" + text.substr(photo_line, text.find('\n', photo_line) - photo_line) + "\nend\t1\n"));
  EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty());
}

// A video's web copy holds only under the long-side cap it was made with; a
// video without a copy, under any cap. Version 3 lines (before the cap was a
// setting) read as made under 1920.
TEST_F(ModernImagesTest, ManifestKeepsTheCapOfAVideosWebCopy) {
  std::vector<TModernManifestEntry> entries(2);
  entries[0].name = "copied.mov";
  entries[1].name = "played.mp4";
  for (TModernManifestEntry& e : entries) {
    e.source = TFileStamp{1234, 5678, 9, 10};
    e.cellwidth = 140;
    e.cellheight = 100;
    e.version = kModernEncoderVersion;
    e.video_mode = 1;
    e.sidecars = kTextsNotRead;
    e.result.thumb_width = 56;
    e.result.thumb_height = 100;
    e.result.thumb_1x = "x";
  }
  entries[0].video_max_side = 1280;
  entries[0].result.video = TModernVideo{true, 0, 4000, "video/quicktime", false, "w", ""};
  // played.mp4 has no web copy, so it holds under any cap. copied.mov holds only under its
  // recorded 1280.
  entries[1].result.video = TModernVideo{true, 0, 4000, "video/mp4", true, "", ""};
  ASSERT_TRUE(WriteModernManifest(Folder().c_str(), entries));
  const TFileStamp key{1234, 5678, 9, 10};
  struct TCase {
    int32_t cap;
    bool copied_holds;
  };
  for (const TCase c : {TCase{1280, true}, TCase{1920, false}, TCase{640, false}}) {
    SCOPED_TRACE(c.cap);
    TModernImageOptions options;
    options.video_max_side = c.cap;
    const std::vector<TModernManifestEntry> back = ReadModernManifest(Folder().c_str());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].video_max_side, 1280);
    EXPECT_EQ(FindModernEntry(back, "copied.mov", key, options) != nullptr, c.copied_holds);
    EXPECT_NE(FindModernEntry(back, "played.mp4", key, options), nullptr);
  }

  // The same entries as version 3 wrote them: the copy was made under 1920.
  const std::string path = In(std::string("quarto_tn/") + kModernManifestFile);
  const std::string text = ReadFileBytes(path);
  std::string old = "vellumcast-modern-manifest\t3\n";
  // Each entry line up to the "end" line loses its last field, the cap, which makes version 3
  // lines.
  for (size_t at = text.find('\n') + 1; text.compare(at, 4, "end\t") != 0; at = text.find('\n', at) + 1) {
    std::string line = text.substr(at, text.find('\n', at) - at);
    line.resize(line.rfind('\t'));
    old += line + "\n";
  }
  ASSERT_TRUE(WriteFileBytes(path, old + "end\t2\n"));
  const std::vector<TModernManifestEntry> back = ReadModernManifest(Folder().c_str());
  ASSERT_EQ(back.size(), 2u);
  // The version 3 line with a copy reads as cap 1920, the copy-less one as 0, and under default
  // options copied.mov is found.
  EXPECT_EQ(back[0].video_max_side, 1920);
  EXPECT_EQ(back[1].video_max_side, 0);
  TModernImageOptions options;
  EXPECT_NE(FindModernEntry(back, "copied.mov", key, options), nullptr);
  // A version 4 line without its cap, or a copy recorded with none, is doubtful.
  ASSERT_TRUE(WriteFileBytes(path, "vellumcast-modern-manifest\t4\n" + old.substr(old.find('\n') + 1) + "end\t2\n"));
  EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty());
  std::string zero = text;
  // copied.mov's line ends just before "\nplayed.mp4", so the 5 bytes there are its "\t1280" cap.
  // A cap of 0 on an entry that records a copy is refused.
  const size_t line_end = zero.find("\nplayed.mp4");
  ASSERT_EQ(zero.compare(line_end - 5, 5, "\t1280"), 0);
  zero.replace(line_end - 5, 5, "\t0");
  ASSERT_TRUE(WriteFileBytes(path, zero));
  EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty());
}

// A text file, a JPEG cut to its first 200 bytes, and a missing file each return false with no 1x
// name and no manifest entry.
TEST_F(ModernImagesTest, ImagesThatCannotBeMadeGiveFalse) {
  ASSERT_TRUE(WriteFileBytes(In("text.jpg"), "no image here"));
  const std::vector<uint8_t> whole = EncodeJpeg(MakePhotoLikeImage(400, 300, 1));
  ASSERT_TRUE(WriteBytesFile(In("header.jpg"), std::vector<uint8_t>(whole.begin(), whole.begin() + 200)));
  TModernImageResult result;
  for (const char* name : {"text.jpg", "header.jpg", "missing.jpg"}) {
    EXPECT_FALSE(ProduceModernImages(Folder().c_str(), name, options_, &result)) << name;
    EXPECT_TRUE(result.thumb_1x.empty());
  }
  EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty());
  // A thumbnail folder that cannot be made: no images, and the page shows the original.
  TScratchDir other{"vc-modern-blocked"};
  ASSERT_TRUE(WriteJpegFile(other.Join("a.jpg"), MakePhotoLikeImage(400, 300, 1)));
  // A plain file named quarto_tn stops the folder from being made. The source is still read, so
  // the facts give width 400.
  ASSERT_TRUE(WriteFileBytes(other.Join("quarto_tn"), "a file"));
  EXPECT_FALSE(ProduceModernImages(other.path().c_str(), "a.jpg", options_, &result));
  EXPECT_EQ(result.facts.width, 400);
}

TEST_F(ModernImagesTest, FolderImagesAreHandedOutInOrderAndRecorded) {
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".jpg";
    // Positions 3, 10 and 17 are broken, leaving 21 good images. The orientations cycle 1–8.
    if (i % 7 == 3) {
      ASSERT_TRUE(WriteFileBytes(In(name), "broken"));
    } else {
      ASSERT_TRUE(WriteBytesFile(In(name), EncodeOrientedJpeg(MakePhotoLikeImage(300 + i * 20, 240, i), 1 + i % 8)));
    }
    names.push_back(name);
  }
  // The pointers point into `names`, which must outlive the folder object.
  std::vector<const char*> pointers;
  for (const std::string& n : names) pointers.push_back(n.c_str());
  std::vector<TModernImageResult> results(names.size());
  std::vector<bool> oks(names.size());
  {
    TModernFolderImages folder(Folder().c_str(), pointers.data(), static_cast<int32_t>(pointers.size()), options_);
    for (size_t i = 0; i < names.size(); ++i) oks[i] = folder.Take(static_cast<int32_t>(i), &results[i]);
  }
  // The manifest is read after the block has destroyed the folder object. The count checks that
  // each good image, and no broken one, was recorded.
  std::vector<TModernManifestEntry> recorded = ReadModernManifest(Folder().c_str());
  size_t good = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(oks[i], i % 7 != 3);
    if (!oks[i]) continue;
    ++good;
    EXPECT_EQ(results[i].facts.orientation, static_cast<int32_t>(1 + i % 8));
    EXPECT_TRUE(Decode(results[i].thumb_1x).ok);
    // One at a time gives the same, now from the manifest.
    TModernImageResult single;
    ASSERT_TRUE(ProduceModernImages(Folder().c_str(), names[i].c_str(), options_, &single));
    EXPECT_EQ(single.thumb_1x, results[i].thumb_1x);
    EXPECT_EQ(single.web_copy, results[i].web_copy);
    EXPECT_EQ(single.thumb_width, results[i].thumb_width);
  }
  EXPECT_EQ(recorded.size(), good);

  // Left early: the images not taken are dropped, and nothing hangs.
  {
    // Only position 0 is taken before the object is destroyed. Destroying it must return without
    // waiting forever and leave the recorded count unchanged.
    TModernFolderImages folder(Folder().c_str(), pointers.data(), static_cast<int32_t>(pointers.size()), options_);
    TModernImageResult result;
    EXPECT_TRUE(folder.Take(0, &result));
    EXPECT_FALSE(folder.Take(0, &result));  // each position once
  }
  EXPECT_EQ(ReadModernManifest(Folder().c_str()).size(), good);
}

}  // namespace

namespace {

// The texts of a photo: kept in the manifest, re-read when a sidecar
// appears, changes or goes, and not read at all on an unchanged re-run.
class ModernTextsTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_.path(); }
  std::string In(const std::string& relative) const { return dir_.Join(relative); }
  // One production of a.jpg; the counters of what it did.
  TModernImageResult Produce() {
    decodes_ = 0;
    text_reads_ = 0;
    TModernImageOptions options;
    options.decodes = &decodes_;
    options.text_reads = &text_reads_;
    TModernImageResult result;
    EXPECT_TRUE(ProduceModernImages(Folder().c_str(), "a.jpg", options, &result));
    return result;
  }
  TScratchDir dir_{"vc-modern-texts"};
  std::atomic<int32_t> decodes_{0};
  std::atomic<int32_t> text_reads_{0};
};

// A sidecar that appears, changes or goes costs one text read and no decode. While it exists, its
// title overrides the embedded one. Once it is removed, the embedded title returns and the caption
// is empty.
TEST_F(ModernTextsTest, SidecarChangesRereadTheTextsWithoutDecoding) {
  TTestMetadata m;
  m.xmp = {{"Xmp.dc.title", "lang=x-default Embedded title"}};
  ASSERT_TRUE(WriteJpegWithMetadata(In("a.jpg"), m));
  TModernImageResult result = Produce();
  EXPECT_EQ(decodes_, 1);
  EXPECT_EQ(text_reads_, 1);
  EXPECT_EQ(result.facts.text.title, "Embedded title");

  result = Produce();  // unchanged: nothing decoded, no metadata read
  EXPECT_EQ(decodes_, 0);
  EXPECT_EQ(text_reads_, 0);
  EXPECT_EQ(result.facts.text.title, "Embedded title");

  ASSERT_TRUE(WriteFileBytes(In("a.md"), "Title: From the sidecar\n\nFirst caption\n"));
  result = Produce();
  EXPECT_EQ(decodes_, 0);
  EXPECT_EQ(text_reads_, 1);
  EXPECT_EQ(result.facts.text.title, "From the sidecar");
  EXPECT_EQ(result.facts.text.caption, "First caption");

  ASSERT_TRUE(WriteFileBytes(In("a.md"), "Title: From the sidecar\n\nThe edited, longer caption\n"));
  result = Produce();
  EXPECT_EQ(decodes_, 0);
  EXPECT_EQ(text_reads_, 1);
  EXPECT_EQ(result.facts.text.caption, "The edited, longer caption");

  ASSERT_TRUE(fs::remove(In("a.md")));
  result = Produce();
  EXPECT_EQ(decodes_, 0);
  EXPECT_EQ(text_reads_, 1);
  EXPECT_EQ(result.facts.text.title, "Embedded title");
  EXPECT_EQ(result.facts.text.caption, "");
  // The sidecar is the user's: the runs never wrote or removed one.
  EXPECT_FALSE(fs::exists(In("a.md")));
}

TEST_F(ModernTextsTest, ManifestKeepsTheTextsAndRefusesDoubtfulOnes) {
  ASSERT_TRUE(WriteJpegWithMetadata(In("a.jpg"), {}));
  // The sidecar's title tab becomes a space, and keywords split at ", " keeping the UTF-8 and the
  // literal backslash-n. The caption starts after the blank line. The location comes from the
  // .json sidecar.
  ASSERT_TRUE(WriteFileBytes(In("a.md"), "Title: Tab\there\nKeywords: 12:30, caf\xc3\xa9, x\\n\n\n*Line one*\nline two\n"));
  ASSERT_TRUE(WriteFileBytes(In("a.jpg.json"), R"({"geoData":{"latitude":38.7139,"longitude":-9.1334}})"));
  const TModernImageResult made = Produce();
  const std::vector<TModernManifestEntry> back = ReadModernManifest(Folder().c_str());
  ASSERT_EQ(back.size(), 1u);
  const TPhotoText& t = back[0].result.facts.text;
  EXPECT_EQ(t.title, "Tab here");
  EXPECT_EQ(t.caption, "*Line one*\nline two");
  EXPECT_TRUE(t.caption_markdown);
  EXPECT_EQ(t.keywords, (std::vector<std::string>{"12:30", "caf\xc3\xa9", "x\\n"}));
  ASSERT_TRUE(t.has_location);
  EXPECT_EQ(t.latitude, 38.7139);
  EXPECT_EQ(t.longitude, -9.1334);
  EXPECT_EQ(back[0].sidecars, PhotoTextSidecarKey(Folder().c_str(), "a.jpg"));

  // A line whose text fields are doubtful makes the whole manifest unread.
  const std::string path = In(std::string("quarto_tn/") + kModernManifestFile);
  const std::string good = ReadFileBytes(path);
  // Field `index` of the entry line (the second line) replaced by `value`.
  auto with_field = [&good](int index, const std::string& value) {
    size_t start = good.find('\n') + 1;
    for (int i = 0; i < index; ++i) start = good.find('\t', start) + 1;
    const size_t end = good.find_first_of("\t\n", start);
    return good.substr(0, start) + value + good.substr(end);
  };
  ASSERT_FALSE(ReadModernManifest(Folder().c_str()).empty());
  // Writing back the same title must still read, so any refusal below comes from the bad value
  // alone.
  ASSERT_TRUE(WriteFileBytes(path, with_field(21, "Tab here")));
  ASSERT_FALSE(ReadModernManifest(Folder().c_str()).empty());  // the helper itself keeps a good line good
  struct TCase {
    const char* what;
    int field;
    std::string value;
  } cases[] = {
      {"sidecar key not hex", 20, "zz23456789abcdef"},
      {"sidecar key too short", 20, "1"},
      {"title not UTF-8", 21, "Tab \xff"},
      {"title longer than its cap", 21, std::string(kMaxPhotoTitleBytes + 1, 't')},
      {"markdown flag not 0 or 1", 23, "2"},
      {"keyword length past its text", 24, "9:caf"},
      {"keyword without length", 24, "caf"},
      {"empty keyword", 24, "0:"},
      {"rating out of range", 25, "6"},
      {"location flag not 0 or 1", 28, "3"},
      {"latitude not a number", 29, "38,7139"},
      {"latitude out of range", 29, "98.7139"},
      {"longitude with text after it", 30, "-9.1334x"},
  };
  // Each bad field, such as a rating of 6, a short or non-hex sidecar key, or a keyword whose
  // length prefix runs past its text, makes the whole manifest read as empty.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(path, with_field(c.field, c.value)));
    EXPECT_TRUE(ReadModernManifest(Folder().c_str()).empty());
  }
  (void)made;
}

}  // namespace
