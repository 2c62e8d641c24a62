#pragma once
// Encodes a 24-bit memory bitmap into a JPEG file image in memory: the same
// bytes that JpegWriteBitmap puts into a file, for callers that encode on one
// thread and write the file on another.

#include <cstddef>
#include <cstdint>

#include "raster/membitmap.h"

// A coded file held in memory (malloc'ed); empty when data is null.
struct TEncodedJpeg {
  uint8_t* data = nullptr;
  size_t size = 0;

  TEncodedJpeg() = default;
  TEncodedJpeg(const TEncodedJpeg&) = delete;
  TEncodedJpeg& operator=(const TEncodedJpeg&) = delete;
  TEncodedJpeg(TEncodedJpeg&& other) noexcept;
  TEncodedJpeg& operator=(TEncodedJpeg&& other) noexcept;
  ~TEncodedJpeg();
};

void EncodedJpegFree(TEncodedJpeg& jpeg);

// How the colour planes are sampled: libjpeg's default halves them both ways
// (4:2:0, JpegWriteBitmap's bytes); full keeps every pixel's colour (4:4:4),
// for small images where fine colour edges show.
enum class TJpegChroma : uint8_t { kSubsampled, kFull };

// Encodes `bitmap` (24-bit, at least 1 x 1) with the parameters of
// JpegWriteBitmap, its colour sampled as `chroma` says. False, with `out`
// empty, when the bitmap cannot be encoded or memory runs out.
bool JpegEncodeBitmap(const TMemBitmap& bitmap, int quality, TEncodedJpeg& out,
                      TJpegChroma chroma = TJpegChroma::kSubsampled);
