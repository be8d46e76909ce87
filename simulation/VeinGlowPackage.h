// One unit of traffic: born on its source node, travels one connection at a time, delivered
// when it stands on its destination.
#pragma once

#include <cstdint>
#include <memory>

class VeinGlowNode;
class VeinGlowConnection;
struct VGSceneMarker;

class VeinGlowPackage {
 public:
  // initWithSource:destination:startStep: draws the colour and the speed (four random fractions).
  VeinGlowPackage(std::shared_ptr<VeinGlowNode> source, VeinGlowNode* destination, uint32_t startStep);

  VeinGlowNode* destination() const { return mDestination; }
  void setDestination(VeinGlowNode* destination) { mDestination = destination; }
  VeinGlowConnection* curConnection() const { return mCurConnection; }
  // The end of the current connection the package is heading for, or none.
  VeinGlowNode* curConnectionDestination() const;
  // The node the package stands on, or none while it is in transit.
  VeinGlowNode* curNode() const;
  uint32_t startStep() const { return mStartStep; }
  VeinGlowNode* source() const { return mSource.get(); }

  // Moves a package in transit along its connection.
  void step();
  // Puts the package at the start of a connection (or none), moving its count.
  void setConnection(VeinGlowConnection* connection, bool forward);

  void setPackageOfDeath();
  bool isPackageOfDeath() const { return mIsPackageOfDeath; }
  void setSpeed(float speed) { mSpeed = speed; }
  float speed() const { return mSpeed; }
  float proportion() const { return mProportion; }
  bool forward() const { return mForward; }
  float red() const { return mR; }
  float green() const { return mG; }
  float blue() const { return mB; }

  // The package's marker on a surface of `scale` pixels a view unit (GL counts line widths in
  // pixels); false, with `marker` untouched, when the package is nowhere. Defined with the rest of
  // the drawing.
  bool sceneMarker(double scale, VGSceneMarker& marker) const;

  // Test seam: places the package as a test needs it.
  void setProportionForTesting(float proportion) { mProportion = proportion; }

 private:
  float mR = 0.0f;
  float mG = 0.0f;
  float mB = 0.0f;
  std::shared_ptr<VeinGlowNode> mSource;
  VeinGlowNode* mDestination;
  VeinGlowConnection* mCurConnection = nullptr;
  uint32_t mStartStep;
  float mSpeed = 0.0f;
  float mProportion = 1.0f;
  bool mForward = false;
  bool mIsPackageOfDeath = false;
};
