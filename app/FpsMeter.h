// The -fps meter: frames, ticks and delivered packages per second and the mean trip duration of
// one view, worked out once a second, drawn over the frame and printed on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VeinGlowView;

// How the line is set in a view: on one row or several, at a scale of the font.
struct VGFpsOverlayLayout {
  int scale = 1;  // pixels per dot of the 5x7 font
  std::vector<std::string> rows;
};

class VGFpsMeter {
 public:
  // printToStdout: print the line once a second as well.
  explicit VGFpsMeter(bool printToStdout) : mPrint(printToStdout) {}

  // Call after every finished frame of the view.
  void frameDrawn(const VeinGlowView& view);
  // The latest line; empty until the first second has passed.
  const std::string& line() const { return mLine; }

  // Draws the line in the top left corner of the current GL frame, leaving the GL state as it
  // found it. The caller has the frame's context current.
  void drawOverlay() const;

  // The line as it is set in a viewport of the size: its fields ("30.0 fps", "60 ticks/s", ...)
  // on as few rows as the width takes, at the larger scale whose rows fit the view, else at the
  // smaller one (a view too small even for that shows what fits). Any view down to the size of a
  // settings dialog's preview shows the whole line.
  static VGFpsOverlayLayout layoutOverlay(const std::string& line, int width, int height);
  // The width in pixels of text set at the scale.
  static int textWidth(const std::string& text, int scale);

  // The line for the given rates, as it is shown.
  static std::string formatLine(double framesPerSecond, double ticksPerSecond,
                                double packagesPerSecond, double meanTripTicks);

 private:
  bool mPrint;
  std::string mLine;
  int64_t mWindowStart = -1;  // monotonic microseconds
  int mFrames = 0;
  double mTicks = 0.0;
  double mDecayedDeliveriesSum = 0.0;  // sum over the frames of the view's decayed count
  uint32_t mLastStep = 0;
};
