// JPEG coding into memory with JpegWriteBitmap's parameters.

#include "raster/jpeg_memory_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "raster/jpeg_encode_steps.h"
#include "raster/jpeg_error.h"

namespace {

// The starting size of the output block, which EmptyOutputBuffer then doubles: a 40,000-byte file
// grows it from 16384 to 32768 and then to 65536.
constexpr size_t kFirstBufferBytes = 16384;
// libjpeg's destination: a malloc'ed block that doubles when full.
struct TMemoryDestination {
  // This must stay the first member, because cinfo->dest is set to &pub and DestinationOf casts
  // that pointer back to the whole struct.
  jpeg_destination_mgr pub;
  uint8_t* block = nullptr;
  size_t capacity = 0;
  size_t used = 0;  // bytes before the current free space
};

TMemoryDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<TMemoryDestination*>(cinfo->dest);
}

// jpeg_start_compress calls this: it hands libjpeg the whole block from its start and drops any
// earlier count.
void InitDestination(j_compress_ptr cinfo) {
  TMemoryDestination* dest = DestinationOf(cinfo);
  dest->pub.next_output_byte = dest->block;
  dest->pub.free_in_buffer = dest->capacity;
  dest->used = 0;
}

// libjpeg calls this when the whole block is full. It doubles the block and keeps the bytes
// already written: going from 16384 to 32768 leaves 16384 used and 16384 free. If the doubling
// wraps round or realloc fails, the old block stays in place and the error exit ends the coding,
// so JpegEncodeBitmap still frees that block.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TMemoryDestination* dest = DestinationOf(cinfo);
  const size_t capacity = dest->capacity * 2;
  auto* grown = capacity > dest->capacity ? static_cast<uint8_t*>(std::realloc(dest->block, capacity))
                                          : nullptr;
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  dest->used = dest->capacity;
  dest->block = grown;
  dest->pub.next_output_byte = grown + dest->used;
  dest->pub.free_in_buffer = capacity - dest->used;
  dest->capacity = capacity;
  return TRUE;
}

// The coded size is what libjpeg left unfilled subtracted from the capacity: 32768 with 1000 free
// gives 31768 bytes.
void TermDestination(j_compress_ptr cinfo) {
  TMemoryDestination* dest = DestinationOf(cinfo);
  dest->used = dest->capacity - dest->pub.free_in_buffer;
}

// The header height must equal `height`, and the pixel bytes must hold every row; the product is
// taken in 64 bits so it cannot wrap.
bool CanEncode(const TMemBitmap& bitmap) {
  if (bitmap.pixels == nullptr || bitmap.width < 1 || bitmap.height < 1) return false;
  if (bitmap.header.biBitCount != 24 || bitmap.header.biHeight != bitmap.height) return false;
  const uint64_t needed = static_cast<uint64_t>(bitmap.height) * BitmapStride(bitmap.width);
  return needed <= bitmap.pixel_bytes;
}

// The coding; libjpeg's fatal errors come back through the recovery point.
// Nothing in this function has a destructor.
bool EncodeSteps(const TMemBitmap& bitmap, int quality, TJpegChroma chroma, TMemoryDestination* dest) {
  jpeg_compress_struct cinfo;
  TJpegErrorManager error_manager;
  jmp_buf recovery;

  cinfo.err = JpegErrorInit(&error_manager);
  cinfo.client_data = nullptr;
  error_manager.recovery = &recovery;
  // setjmp returns nonzero when a fatal libjpeg error jumps back here. The recovery pointer is
  // cleared before destroying, so no later error jumps into this frame.
  if (setjmp(recovery) != 0) {
    error_manager.recovery = nullptr;
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);

  // The parameters and their order are JpegWriteBitmap's.
  SetThumbnailParameters(&cinfo, bitmap, quality);
  jpeg_default_colorspace(&cinfo);
  // This must follow jpeg_default_colorspace, which sets the sampling factors; 1 x 1 on every
  // component keeps the full colour resolution.
  if (chroma == TJpegChroma::kFull) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }

  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  cinfo.dest = &dest->pub;
  jpeg_start_compress(&cinfo, TRUE);

  const uint32_t stride = BitmapStride(bitmap.width);
  // A single row buffer from libjpeg's image pool, freed by libjpeg; each bitmap row is copied
  // into it as RGB before it is written.
  auto* row = static_cast<JSAMPLE*>(
      cinfo.mem->alloc_small(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, stride));
  for (int32_t y = 0; y < bitmap.height; ++y) {
    CopyRowAsRgb(bitmap, y, row);
    JSAMPROW rows[1] = {row};
    if (jpeg_write_scanlines(&cinfo, rows, 1) != 1) {
      error_manager.recovery = nullptr;
      jpeg_destroy_compress(&cinfo);
      return false;
    }
  }
  jpeg_finish_compress(&cinfo);
  error_manager.recovery = nullptr;
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

TEncodedJpeg::TEncodedJpeg(TEncodedJpeg&& other) noexcept : data(other.data), size(other.size) {
  other.data = nullptr;
  other.size = 0;
}

// This frees the block it held before taking over `other`'s. A self-move returns early, so a block
// is never freed out from under itself.
TEncodedJpeg& TEncodedJpeg::operator=(TEncodedJpeg&& other) noexcept {
  if (this == &other) return *this;
  std::free(data);
  data = other.data;
  size = other.size;
  other.data = nullptr;
  other.size = 0;
  return *this;
}

TEncodedJpeg::~TEncodedJpeg() { std::free(data); }

void EncodedJpegFree(TEncodedJpeg& jpeg) {
  std::free(jpeg.data);
  jpeg.data = nullptr;
  jpeg.size = 0;
}

// `out` is emptied first, so it is empty on every false return. The block passes to `out` only on
// success, together with the size TermDestination left in `used`.
bool JpegEncodeBitmap(const TMemBitmap& bitmap, int quality, TEncodedJpeg& out, TJpegChroma chroma) {
  EncodedJpegFree(out);
  if (!CanEncode(bitmap)) return false;
  TMemoryDestination dest;
  dest.capacity = kFirstBufferBytes;
  dest.block = static_cast<uint8_t*>(std::malloc(dest.capacity));
  if (dest.block == nullptr) return false;
  if (!EncodeSteps(bitmap, quality, chroma, &dest)) {
    std::free(dest.block);
    return false;
  }
  out.data = dest.block;
  out.size = dest.used;
  return true;
}
