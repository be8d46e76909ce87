// Tests and benchmarks reach into a view through this one class, so the view's fields stay
// private to everything else.
#pragma once

#include "module/VeinGlowView.h"

class VeinGlowViewTestAccess {
 public:
  static VeinGlowNodeList& nodes(VeinGlowView& v) { return v.mNodes; }
  static VeinGlowNodeList& destroyNodes(VeinGlowView& v) { return v.mDestroyNodes; }
  // For editing the map by hand: the view's searches then check every array against its node's
  // cost row. Reading goes through the view's own nodeConnectionDict().
  static VeinGlowNodeConnectionMap& nodeConnectionDict(VeinGlowView& v) {
    v.mMapEditedByHand = true;
    return v.mNodeConnectionDict;
  }
  static const NodeIndexTable& nodeIndex(VeinGlowView& v) { return v.mNodeIndex; }
  static VeinGlowPackageSet& packages(VeinGlowView& v) { return v.mPackages; }
  static std::shared_ptr<VeinGlowPackage>& packageOfDeath(VeinGlowView& v) { return v.mPackageOfDeath; }
  static std::unique_ptr<VeinGlowSafeQueue>& packagesToRoute(VeinGlowView& v) { return v.mPackagesToRoute; }
  static std::unique_ptr<VGRepeatingTimer>& stepTimer(VeinGlowView& v) { return v.mStepTimer; }
  static std::unique_ptr<VGGLContext>& glContext(VeinGlowView& v) { return v.mGLContext; }
  static int32_t& numRoutingThreads(VeinGlowView& v) { return v.mNumRoutingThreads; }
  static int32_t& optimalNodeCount(VeinGlowView& v) { return v.mOptimalNodeCount; }
  static bool& createDestroyNodes(VeinGlowView& v) { return v.mCreateDestroyNodes; }
  static bool& hasPackageOfDeath(VeinGlowView& v) { return v.mHasPackageOfDeath; }
  static uint32_t& step(VeinGlowView& v) { return v.mStep; }
  static double& packageSteps(VeinGlowView& v) { return v.mPackageSteps; }
  static double& deliveredPackages(VeinGlowView& v) { return v.mDeliveredPackages; }
  static std::unique_ptr<VeinGlowObjectController>& configurationObjectController(VeinGlowView& v) {
    return v.mConfigurationObjectController;
  }
  static VeinGlowTextField*& versionField(VeinGlowView& v) { return v.mVersionField; }
  static void startRoutingThreads(VeinGlowView& v) { v.startRoutingThreads(); }
  static void stopRoutingThreads(VeinGlowView& v) { v.stopRoutingThreads(); }
  // Called with every search's source, destination, slot number and result while set.
  using SearchObserver = VeinGlowView::SearchObserver;
  static SearchObserver& searchObserver() { return VeinGlowView::gSearchObserver; }
  static bool& plainRelaxation() { return VeinGlowView::gPlainRelaxation; }
  // After editing the map by hand: brings the nodes' routing adjacency back in step with it.
  static void rebuildRoutingAdjacency(VeinGlowView& v) { v._rebuildRoutingAdjacency(); }
};
