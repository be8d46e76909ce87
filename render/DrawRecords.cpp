// How each record of the network shows in a frame. The drawing only reads the records. Positions
// are computed in double precision and sent to GL in single precision.
#include <cmath>

#include "render/Scene.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"

VGSceneSquare VeinGlowNode::sceneSquare() const {
  const double x = mPos.x;
  const double y = mPos.y;
  return VGSceneSquare{static_cast<float>(x - 3.0), static_cast<float>(x + 3.0), static_cast<float>(y - 3.0),
                       static_cast<float>(y + 3.0)};
}

namespace {
// The line's strength from the stored weight: up to 1 it is the opacity, from 1 to 6 the width.
double LineStrength(double weight) { return (weight - 1.0) / 24.0; }

// Whether a line of this strength is drawn: below 1/255 (in single precision) it is invisible.
bool IsVisibleStrength(double w) {
  if (w >= 6.0 || std::isnan(w)) return true;
  return !(static_cast<double>(static_cast<float>(w)) < 1.0 / 255.0);
}
}  // namespace

bool VeinGlowConnection::isDrawn() const { return IsVisibleStrength(LineStrength(storedWeight())); }

bool VeinGlowConnection::sceneLine(double scale, VGSceneLine& line) const {
  // A fresh connection (weight 1) is invisible; opacity grows up to weight 25, then the width up
  // to 6 at weight 145.
  const double w = LineStrength(storedWeight());
  // Most connections of a large network are too light to see; they cost nothing more.
  if (!IsVisibleStrength(w)) return false;
  float width = 6.0f;
  float alpha = 1.0f;
  if (!(w >= 6.0 || std::isnan(w))) {
    const float shaped = static_cast<float>(w);
    if (shaped < 1.0f) {
      width = 1.0f;
      alpha = shaped;
    } else {
      width = shaped;
    }
  }
  // The width is in view units, like the nodes, so a HiDPI output draws the same line finer.
  line.width = static_cast<float>(width * scale);
  line.red = 1.0f;
  line.green = willRemove() ? 0.0f : 1.0f;
  line.blue = line.green;
  line.alpha = alpha;
  const VGPoint from = mNode1->pos();
  const VGPoint to = node2()->pos();
  line.x1 = static_cast<float>(from.x);
  line.y1 = static_cast<float>(from.y);
  line.x2 = static_cast<float>(to.x);
  line.y2 = static_cast<float>(to.y);
  return true;
}

bool VeinGlowPackage::sceneMarker(double scale, VGSceneMarker& marker) const {
  VGPoint position;
  if (mCurConnection != nullptr) {
    // A forward package travels from node1 to node2, a backward one from node2 to node1.
    const float t = mForward ? mProportion : 1.0f - mProportion;
    const double along = static_cast<double>(t);
    const VGPoint from = mCurConnection->node1()->pos();
    const VGPoint to = mCurConnection->node2()->pos();
    position = VGPoint{(1.0 - along) * from.x + along * to.x, (1.0 - along) * from.y + along * to.y};
  } else if (mSource != nullptr) {
    // Not yet routed: it waits on its source.
    position = mSource->pos();
  } else {
    return false;
  }

  // The package of death is a triangle pointing up, every other package a square.
  const double halfSize = mIsPackageOfDeath ? 4.0 : 2.0;
  marker.square = VGSceneSquare{static_cast<float>(position.x - halfSize), static_cast<float>(position.x + halfSize),
                                static_cast<float>(position.y - halfSize), static_cast<float>(position.y + halfSize)};
  marker.apexX = static_cast<float>(position.x);
  marker.triangle = mIsPackageOfDeath;
  marker.red = mR;
  marker.green = mG;
  marker.blue = mB;
  marker.outlineWidth = static_cast<float>(0.5 * scale);
  return true;
}
