#include <gtest/gtest.h>

#include <string>

#include "app/FpsMeter.h"

namespace {

TEST(FpsMeter, TheLineReadsItsFiguresInOrder) {
  EXPECT_EQ(VGFpsMeter::formatLine(29.96, 120.4, 12.34, 45.67), "30.0 fps  120 ticks/s  12.3 packages/s  trip 45.7 ticks");
  EXPECT_EQ(VGFpsMeter::formatLine(30.0, 0.0, 0.0, 0.0), "30.0 fps  0 ticks/s  0.0 packages/s  trip - ticks");
}

// Every view, down to a settings dialog's preview, shows the whole line: each row within the
// view's width and all rows within its height, the text as large as that allows.
TEST(FpsMeter, TheLineFitsEveryViewDownToAPreview) {
  const std::string longest = VGFpsMeter::formatLine(999.9, 99999.0, 99999.9, 9999.9);
  struct Case {
    int width, height;
    int scale;
    size_t rows;
  };
  const Case cases[] = {
      {1920, 1080, 2, 1}, {1024, 768, 2, 1}, {720, 480, 2, 2}, {640, 400, 2, 2},
      {400, 300, 2, 3},   {200, 150, 1, 3},  {160, 120, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VGFpsOverlayLayout layout = VGFpsMeter::layoutOverlay(longest, c.width, c.height);
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.rows.size(), c.rows);
    std::string joined;
    for (const std::string& row : layout.rows) {
      EXPECT_LE(VGFpsMeter::textWidth(row, layout.scale), c.width - 16) << row;
      joined += (joined.empty() ? "" : "  ") + row;
    }
    EXPECT_EQ(joined, longest);
    EXPECT_LE(static_cast<int>(layout.rows.size()) * 10 * layout.scale, c.height - 16);
  }
  // Too small even for the small font: the fields one to a row, at that font.
  VGFpsOverlayLayout tiny = VGFpsMeter::layoutOverlay(longest, 40, 30);
  EXPECT_EQ(tiny.scale, 1);
  EXPECT_EQ(tiny.rows.size(), 4u);
}

}  // namespace
