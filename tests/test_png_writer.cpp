/*
 * Writes small images with VGWritePNG into a fresh temporary folder and checks what lands on disk.
 * Successful files are read back through libpng and compared with the pixels that went in, while
 * failing calls are judged by their result, their error text and what the folder then holds. The
 * fixture makes the folder before each test and deletes it afterwards, so the entry counts start
 * from zero.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/offscreen/PngWriter.h"

namespace {

namespace fs = std::filesystem;

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/veinglow-png-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override { fs::remove_all(mDir); }

  // Reads a PNG back as RGBA rows, top row first.
  static bool readPng(const std::string& path, png_image& header, std::vector<uint8_t>& rgba) {
    header = {};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&header, path.c_str())) return false;
    // Has to come after the header is read and before the size is taken: it asks libpng to convert
    // to four bytes a pixel, and PNG_IMAGE_SIZE depends on it. The row stride of 0 passed below
    // means tightly packed rows.
    header.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(header));
    return png_image_finish_read(&header, nullptr, rgba.data(), 0, nullptr) != 0;
  }

  fs::path mDir;
};

TEST_F(PngWriterTest, WritesRowsTopDownAndLeavesNoTemporaryFile) {
  // 3 x 2: bottom row red, green, blue; top row white, translucent grey, black.
  VGRGBAImage image;
  image.width = 3;
  image.height = 2;
  image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                255, 255, 255, 255, 128, 128, 128, 128, 0, 0, 0, 255};
  const std::string path = (mDir / "frame.png").string();
  std::string error;
  ASSERT_TRUE(VGWritePNG(path, image, error)) << error;

  png_image header;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(readPng(path, header, rgba));
  EXPECT_EQ(header.width, 3u);
  EXPECT_EQ(header.height, 2u);
  // The same two 12-byte rows, swapped. The translucent pixel has to come back as 128 throughout;
  // dividing its colour by its alpha would have made it 255.
  const std::vector<uint8_t> topDown = {255, 255, 255, 255, 128, 128, 128, 128, 0, 0, 0, 255,
                                        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  EXPECT_EQ(rgba, topDown);
  EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 1)
      << "no temporary file is left beside the frame";
}

TEST_F(PngWriterTest, MakesMissingFolders) {
  const std::string path = (mDir / "frames" / "0001.png").string();
  std::string error;
  ASSERT_TRUE(VGWritePNG(path, VGRGBAImage{1, 1, {1, 2, 3, 255}}, error)) << error;
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(PngWriterTest, ReplacesAnExistingFileWhole) {
  const std::string path = (mDir / "frame.png").string();
  // 16384 bytes of pixels against 4 in the second image, so a read that still met the first
  // picture could not pass.
  VGRGBAImage big{64, 64, std::vector<uint8_t>(64 * 64 * 4, 200)};
  VGRGBAImage small{1, 1, {1, 2, 3, 255}};
  std::string error;
  ASSERT_TRUE(VGWritePNG(path, big, error)) << error;
  ASSERT_TRUE(VGWritePNG(path, small, error)) << error;
  png_image header;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(readPng(path, header, rgba));
  EXPECT_EQ(header.width, 1u);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST_F(PngWriterTest, FailuresAreReportedAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string path;
    VGRGBAImage image;
  };
  const VGRGBAImage good{2, 2, std::vector<uint8_t>(16, 9)};
  // A plain file standing where the parent folder would be makes creating that folder fail.
  const fs::path blocker = mDir / "plain-file";
  { std::ofstream(blocker) << "not a folder"; }
  const fs::path target = mDir / "a-folder";
  fs::create_directory(target);
  // A 2 x 2 image needs 16 bytes, so 15 is one short. For -2 x -2 the product is 16 as well, so
  // the byte count alone would not give the negative size away.
  const Case cases[] = {
      {"folder cannot be made", (blocker / "frame.png").string(), good},
      {"target is a folder", target.string(), good},
      {"no pixels", (mDir / "empty.png").string(), VGRGBAImage{0, 0, {}}},
      {"bytes do not match the size", (mDir / "short.png").string(), VGRGBAImage{2, 2, std::vector<uint8_t>(15, 9)}},
      {"negative size", (mDir / "negative.png").string(), VGRGBAImage{-2, -2, std::vector<uint8_t>(16, 9)}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(VGWritePNG(c.path, c.image, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // Nothing but what the test made itself is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 2);
  // The count above sees only the top level, so a file left inside the target folder has to be
  // looked for here.
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace
