// The saver ends when the user comes back, but a pointer that only trembles (a knock on the desk,
// a sensor's noise) is not the user: only a motion that takes the pointer more than a few pixels
// from where it was first seen counts.
#pragma once

#include <optional>

constexpr int kPointerSlackPixels = 5;

class VGPointerSlack {
 public:
  // The pointer is now at (x, y). True when that is more than kPointerSlackPixels from where it
  // was first seen; the first place seen is only remembered.
  bool movedAway(double x, double y);
  // The pointer is seen anew, in other coordinates (it came onto another surface): distances are
  // measured from (x, y) from now on.
  void restartAt(double x, double y) { mOrigin = Point{x, y}; }

 private:
  struct Point {
    double x;
    double y;
  };
  std::optional<Point> mOrigin;
};
