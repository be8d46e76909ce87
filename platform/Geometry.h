// Points, sizes and rectangles in view units: origin at the lower left, y up.
#pragma once

struct VGPoint {
  double x = 0.0;
  double y = 0.0;
};

struct VGSize {
  double width = 0.0;
  double height = 0.0;
};

struct VGRect {
  VGPoint origin;
  VGSize size;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
};

inline VGRect VGMakeRect(double x, double y, double width, double height) {
  return VGRect{VGPoint{x, y}, VGSize{width, height}};
}
