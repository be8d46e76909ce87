/*
 * Measures the rate of one view over windows of about a second and draws the result as text with
 * plain OpenGL quads. Each finished frame adds its ticks and a sample of the view's delivery count
 * to running sums; the first frame that completes a window turns the sums into a line of text and
 * starts the next window. Drawing only reads that line, so the overlay stays the same between
 * updates. The line is split into fields at its double spaces, and the fields are set on as many
 * rows as the viewport needs.
 */
#include "app/FpsMeter.h"

#include <GL/gl.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/VeinGlowView.h"

namespace {

// A 5x7 font for the characters of the line, rows from the top.
struct Glyph {
  char c;
  // Each string must have five characters, since the drawing reads five columns of all seven rows;
  // '#' is a lit dot.
  const char* rows[7];
};

// Holds the characters formatLine can produce for ordinary numbers. A new word in that line needs
// its missing letters added here, or they show as blanks.
constexpr Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'f', {"  ## ", " #  #", " #   ", "###  ", " #   ", " #   ", " #   "}},
    {'g', {"     ", " ####", "#   #", "#   #", " ####", "    #", " ### "}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
};

const Glyph* GlyphFor(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;  // a space, or a character the line never holds
}

constexpr int64_t kWindowMicroseconds = 1000000;

// The font's cell at scale 1: five dots and a gap across, seven dots and a gap of three down.
constexpr int kCellWidth = 6;
constexpr int kRowPitch = 10;
constexpr int kMargin = 8;
// The fields of the line stand this far apart.
const std::string kFieldGap = "  ";

// Single spaces stay inside a field: "30.0 fps  60 ticks/s" gives "30.0 fps" and "60 ticks/s". An
// empty line gives no fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t gap = line.find(kFieldGap, start);
    if (gap == std::string::npos) gap = line.size();
    if (gap > start) fields.push_back(line.substr(start, gap - start));
    start = gap + kFieldGap.size();
  }
  return fields;
}

}  // namespace

std::string VGFpsMeter::formatLine(double framesPerSecond, double ticksPerSecond,
                                   double packagesPerSecond, double meanTripTicks) {
  char text[160];
  // A mean of 0 stands for "no delivery to measure" and is shown as a dash.
  if (meanTripTicks > 0.0) {
    std::snprintf(text, sizeof text, "%.1f fps  %.0f ticks/s  %.1f packages/s  trip %.1f ticks",
                  framesPerSecond, ticksPerSecond, packagesPerSecond, meanTripTicks);
  } else {
    std::snprintf(text, sizeof text, "%.1f fps  %.0f ticks/s  %.1f packages/s  trip - ticks",
                  framesPerSecond, ticksPerSecond, packagesPerSecond);
  }
  return text;
}

void VGFpsMeter::frameDrawn(const VeinGlowView& view) {
  const int64_t now = g_get_monotonic_time();
  const uint32_t step = view.stepCount();
  // The first call only sets the starting point. Its frame is not counted, so mFrames is the
  // number of intervals between frames, which is what a rate needs.
  if (mWindowStart < 0) {
    mWindowStart = now;
    mLastStep = step;
    return;
  }
  // A restart of the animation sets the counter back to 0.
  mTicks += step >= mLastStep ? static_cast<double>(step - mLastStep) : static_cast<double>(step);
  mLastStep = step;
  ++mFrames;
  mDecayedDeliveriesSum += view.deliveredPackages();

  const int64_t elapsed = now - mWindowStart;
  // The window closes at the first frame at or past one second, and the sums are divided by the
  // time that really went by: 31 frames in 1.02 seconds show as 30.4 fps.
  if (elapsed < kWindowMicroseconds) return;
  const double seconds = static_cast<double>(elapsed) / 1e6;
  const double ticksPerSecond = mTicks / seconds;
  // The view's delivery count decays by 1 % a tick, so in a steady state it holds 100 ticks'
  // worth of deliveries: a hundredth of it per tick.
  const double meanDecayed = mDecayedDeliveriesSum / mFrames;
  // With a mean count of 250 and 60 ticks a second, this is 250 * 0.01 * 60 = 150 packages a
  // second.
  const double packagesPerSecond = meanDecayed * 0.01 * ticksPerSecond;
  // Uses the view's values at this frame, not the sums of the window; the test avoids a division
  // by zero.
  const double meanTrip = view.deliveredPackages() > 0.0 ? view.packageSteps() / view.deliveredPackages() : 0.0;
  mLine = formatLine(mFrames / seconds, ticksPerSecond, packagesPerSecond, meanTrip);
  if (mPrint) {
    std::printf("%s\n", mLine.c_str());
    // Output to a pipe or file is buffered in blocks; the flush lets a reader see each line as it
    // is made.
    std::fflush(stdout);
  }
  // mLastStep is kept, so the ticks up to the next frame count in the new window.
  mWindowStart = now;
  mFrames = 0;
  mTicks = 0.0;
  mDecayedDeliveriesSum = 0.0;
}

// Counts a full cell for each character, including the gap after the last one.
int VGFpsMeter::textWidth(const std::string& text, int scale) {
  return static_cast<int>(text.size()) * kCellWidth * scale;
}

// Fills rows greedily, first at scale 2. With fields of 8, 10, 14 and 14 characters and a width of
// 320, 304 pixels are free: the first two fields share a row of 20 characters, 240 pixels, and the
// others get a row each. Three rows need 60 pixels down; if the height leaves less, scale 1 is
// tried and gives two rows.
VGFpsOverlayLayout VGFpsMeter::layoutOverlay(const std::string& line, int width, int height) {
  const std::vector<std::string> fields = Fields(line);
  const int roomAcross = width - 2 * kMargin;
  const int roomDown = height - 2 * kMargin;
  VGFpsOverlayLayout layout;
  for (int scale : {2, 1}) {
    layout.scale = scale;
    layout.rows.clear();
    bool fits = true;
    for (const std::string& field : fields) {
      if (!layout.rows.empty() && textWidth(layout.rows.back() + kFieldGap + field, scale) <= roomAcross) {
        layout.rows.back() += kFieldGap + field;
      } else {
        layout.rows.push_back(field);
        // A field is never broken, so one wider than the room rules out this scale. At scale 1 the
        // layout is returned even so.
        fits = fits && textWidth(field, scale) <= roomAcross;
      }
    }
    fits = fits && static_cast<int>(layout.rows.size()) * kRowPitch * scale <= roomDown;
    if (fits) break;
  }
  return layout;
}

void VGFpsMeter::drawOverlay() const {
  if (mLine.empty()) return;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const VGFpsOverlayLayout layout = layoutOverlay(mLine, viewport[2], viewport[3]);
  const int scale = layout.scale;
  int width = 0;
  for (const std::string& row : layout.rows) width = std::max(width, textWidth(row, scale));
  const int top = viewport[3] - kMargin;
  // Leaves out the gap under the last row. At height 240 with two rows at scale 2, top is 232 and
  // bottom is 232 - 40 + 6 = 198, the lower edge of the last dots.
  const int bottom = top - static_cast<int>(layout.rows.size()) * kRowPitch * scale + 3 * scale;

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel with y running upwards, so the integer corners below fall on pixel edges
  // and the dots stay sharp.
  glOrtho(0.0, viewport[2], 0.0, viewport[3], -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // These groups cover what is changed below: the two enables, the colour and the blend function.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
  glDisable(GL_POLYGON_SMOOTH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // A dark band behind the text keeps it readable over bright trunk routes.
  glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
  glBegin(GL_QUADS);
  glVertex2i(kMargin - 4, top + 4);
  glVertex2i(kMargin + width + 4, top + 4);
  glVertex2i(kMargin + width + 4, bottom - 4);
  glVertex2i(kMargin - 4, bottom - 4);
  glEnd();

  glColor4f(1.0f, 1.0f, 0.6f, 1.0f);
  glBegin(GL_QUADS);
  for (size_t r = 0; r < layout.rows.size(); ++r) {
    const std::string& text = layout.rows[r];
    const int rowTop = top - static_cast<int>(r) * kRowPitch * scale;
    for (size_t i = 0; i < text.size(); ++i) {
      const Glyph* glyph = GlyphFor(text[i]);
      // The position comes from the index in the text, so a skipped space still takes up its cell.
      if (glyph == nullptr) continue;
      const int left = kMargin + static_cast<int>(i) * kCellWidth * scale;
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (glyph->rows[row][col] != '#') continue;
          const int x = left + col * scale;
          // The lower edge of the dot; font row 0 lies directly under rowTop.
          const int y = rowTop - (row + 1) * scale;
          glVertex2i(x, y);
          glVertex2i(x + scale, y);
          glVertex2i(x + scale, y + scale);
          glVertex2i(x, y + scale);
        }
      }
    }
  }
  glEnd();

  glPopAttrib();
  // The modelview stack is still the current one here, so it is popped before switching to the
  // projection.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}
