/*
 * Measures each move from one remembered origin, so slow drift adds up; exactly 5 pixels is not
 * yet away.
 */
#include "app/PointerSlack.h"

bool VGPointerSlack::movedAway(double x, double y) {
  if (!mOrigin) {
    restartAt(x, y);
    return false;
  }
  const double dx = x - mOrigin->x;
  const double dy = y - mOrigin->y;
  return dx * dx + dy * dy > static_cast<double>(kPointerSlackPixels) * kPointerSlackPixels;
}
