#include "app/offscreen/PngWriter.h"

#include <png.h>

#include <vector>

#include "platform/KeyValueFile.h"

namespace {

// libpng reports errors through a longjmp; the message is kept for the caller.
struct PngFailure {
  std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngFailure*>(png_get_error_ptr(png))->message = message != nullptr ? message : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

// Everything libpng touches lives outside the function that calls setjmp, so that the longjmp
// back into it leaves no object half destroyed.
bool EncodePng(const VGRGBAImage& image, const std::vector<png_bytep>& rows, std::string& encoded,
               std::string& error) {
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start libpng";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = failure.message;
    return false;
  }
  png_set_write_fn(png, &encoded, AppendToString, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Frames are written while the next ones' ticks run, and at the default level and adaptive
  // filters a 1024x768 frame took longer to encode than ten ticks of a thousand nodes: the run
  // waited on its writer. The fastest level without filters encodes five times as fast, for files
  // a quarter larger; the pixels are the same.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool VGWritePNG(const std::string& path, const VGRGBAImage& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    error = "the image has no pixels or the wrong number of bytes";
    return false;
  }
  // Top row first in the file: the image's last row.
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  const size_t stride = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(image.rgba.data() + static_cast<size_t>(image.height - 1 - y) * stride);
  }
  std::string encoded;
  if (!EncodePng(image, rows, encoded, error)) return false;
  // A frame is a picture for anyone to see: readable as the umask allows, not private.
  return VGKeyValueFile::writeAtomically(path, encoded, &error, 0666);
}
