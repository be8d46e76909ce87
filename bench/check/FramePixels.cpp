// veinglow-frame-pixels FILE...: for each PNG file, one line "DIGEST WIDTHxHEIGHT FILE", where
// DIGEST is a 64-bit FNV-1a digest of its pixels as RGBA rows, top row first. Two programs whose
// frames are the same pictures print the same digests, however their files were compressed.
// Exits 1 when a file cannot be read as a PNG.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  int status = 0;
  for (int k = 1; k < argc; ++k) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgba;
    bool read = png_image_begin_read_from_file(&image, argv[k]) != 0;
    if (read) {
      image.format = PNG_FORMAT_RGBA;
      rgba.resize(PNG_IMAGE_SIZE(image));
      read = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    }
    if (!read) {
      std::fprintf(stderr, "veinglow-frame-pixels: cannot read %s: %s\n", argv[k], image.message);
      png_image_free(&image);
      status = 1;
      continue;
    }
    uint64_t digest = 14695981039346656037ull;
    for (const uint8_t byte : rgba) digest = (digest ^ byte) * 1099511628211ull;
    std::printf("%016llx %ux%u %s\n", static_cast<unsigned long long>(digest), image.width, image.height, argv[k]);
  }
  return status;
}
