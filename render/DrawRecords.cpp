// How each record of the network draws itself. The drawing only reads the records. Positions are
// computed in double precision and sent to GL in single precision.
#include <GL/gl.h>

#include <cmath>

#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"

namespace {

void Vertex(double x, double y) { glVertex2f(static_cast<float>(x), static_cast<float>(y)); }

void Vertex(VGPoint point) { Vertex(point.x, point.y); }

}  // namespace

void VeinGlowNode::drawGL() const {
  const double x = mPos.x;
  const double y = mPos.y;
  Vertex(x - 3.0, y - 3.0);
  Vertex(x - 3.0, y + 3.0);
  Vertex(x + 3.0, y + 3.0);
  Vertex(x + 3.0, y - 3.0);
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

void VeinGlowConnection::drawGL(double scale) const {
  // A fresh connection (weight 1) is invisible; opacity grows up to weight 25, then the width up
  // to 6 at weight 145.
  const double w = LineStrength(storedWeight());
  // Most connections of a large network are too light to see; they cost nothing more.
  if (!IsVisibleStrength(w)) return;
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
  glLineWidth(static_cast<float>(width * scale));
  if (willRemove()) {
    glColor4f(1.0f, 0.0f, 0.0f, alpha);
  } else {
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
  }
  glBegin(GL_LINES);
  Vertex(mNode1->pos());
  Vertex(node2()->pos());
  glEnd();
}

void VeinGlowPackage::drawGL(double scale) const {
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
    return;
  }

  const double halfSize = mIsPackageOfDeath ? 4.0 : 2.0;
  const float xL = static_cast<float>(position.x - halfSize);
  const float xH = static_cast<float>(position.x + halfSize);
  const float yL = static_cast<float>(position.y - halfSize);
  const float yH = static_cast<float>(position.y + halfSize);
  const float apexX = static_cast<float>(position.x);
  // The package of death is a triangle pointing up, every other package a square.
  auto sendVertices = [&] {
    if (mIsPackageOfDeath) {
      glVertex2f(xL, yL);
      glVertex2f(apexX, yH);
      glVertex2f(xH, yL);
    } else {
      glVertex2f(xL, yL);
      glVertex2f(xL, yH);
      glVertex2f(xH, yH);
      glVertex2f(xH, yL);
    }
  };

  glLineWidth(static_cast<float>(0.5 * scale));
  glColor4f(mR, mG, mB, 1.0f);
  glBegin(mIsPackageOfDeath ? GL_TRIANGLES : GL_QUADS);
  sendVertices();
  glEnd();
  // The outline in the same colour and opacity as the fill.
  glColor4f(mR, mG, mB, 1.0f);
  glBegin(GL_LINE_LOOP);
  sendVertices();
  glEnd();
}
