// Tests and benchmarks reach into a view and its network through these classes, so the fields
// stay private to everything else. The network is changed only through its own operations; what
// a test sets here are settings, counters, packages and test seams.
#pragma once

#include "module/VeinGlowView.h"

class VeinGlowNetworkTestAccess {
 public:
  static VeinGlowPackageSet& packages(VeinGlowNetwork& n) { return n.mPackages; }
  static std::shared_ptr<VeinGlowPackage>& packageOfDeath(VeinGlowNetwork& n) { return n.mPackageOfDeath; }
  static uint32_t& step(VeinGlowNetwork& n) { return n.mStep; }
  static int32_t& optimalNodeCount(VeinGlowNetwork& n) { return n.mOptimalNodeCount; }
  static bool& createDestroyNodes(VeinGlowNetwork& n) { return n.mCreateDestroyNodes; }
  static bool& hasPackageOfDeath(VeinGlowNetwork& n) { return n.mHasPackageOfDeath; }
  static double& packageSteps(VeinGlowNetwork& n) { return n.mPackageSteps; }
  static double& deliveredPackages(VeinGlowNetwork& n) { return n.mDeliveredPackages; }
  // For the checks of the invariant checkers alone, which break a network on purpose to see that
  // they notice; nothing else may edit the map or the lists.
  static VeinGlowNodeConnectionMap& brokenMap(VeinGlowNetwork& n) { return n.mNodeConnectionDict; }
  static VeinGlowNodeList& brokenDestroyList(VeinGlowNetwork& n) { return n.mDestroyNodes; }
};

class VeinGlowViewTestAccess {
 public:
  static VeinGlowNetwork& network(VeinGlowView& v) { return v.mNetwork; }
  static const VeinGlowNodeList& nodes(VeinGlowView& v) { return v.mNetwork.nodes(); }
  static const VeinGlowNodeList& destroyNodes(VeinGlowView& v) { return v.mNetwork.destroyNodesList(); }
  static VeinGlowPackageSet& packages(VeinGlowView& v) { return VeinGlowNetworkTestAccess::packages(v.mNetwork); }
  static std::shared_ptr<VeinGlowPackage>& packageOfDeath(VeinGlowView& v) {
    return VeinGlowNetworkTestAccess::packageOfDeath(v.mNetwork);
  }
  static std::unique_ptr<VGRepeatingTimer>& stepTimer(VeinGlowView& v) { return v.mStepTimer; }
  static std::unique_ptr<VGGLContext>& glContext(VeinGlowView& v) { return v.mGLContext; }
  static int32_t& numRoutingThreads(VeinGlowView& v) { return v.mNumRoutingThreads; }
  static int32_t& optimalNodeCount(VeinGlowView& v) { return VeinGlowNetworkTestAccess::optimalNodeCount(v.mNetwork); }
  static bool& createDestroyNodes(VeinGlowView& v) { return VeinGlowNetworkTestAccess::createDestroyNodes(v.mNetwork); }
  static bool& hasPackageOfDeath(VeinGlowView& v) { return VeinGlowNetworkTestAccess::hasPackageOfDeath(v.mNetwork); }
  static uint32_t& step(VeinGlowView& v) { return VeinGlowNetworkTestAccess::step(v.mNetwork); }
  static double& packageSteps(VeinGlowView& v) { return VeinGlowNetworkTestAccess::packageSteps(v.mNetwork); }
  static double& deliveredPackages(VeinGlowView& v) {
    return VeinGlowNetworkTestAccess::deliveredPackages(v.mNetwork);
  }
  static std::unique_ptr<VeinGlowObjectController>& configurationObjectController(VeinGlowView& v) {
    return v.mConfigurationObjectController;
  }
  static VeinGlowTextField*& versionField(VeinGlowView& v) { return v.mVersionField; }
  static RoutingWorkers& routingWorkers(VeinGlowView& v) { return v.mRoutingWorkers; }
  static void startRoutingThreads(VeinGlowView& v) { v.startRoutingThreads(); }
  static void stopRoutingThreads(VeinGlowView& v) { v.stopRoutingThreads(); }
  // The test seams of the view's searches (the workers take them at their start).
  static RoutingOptions& routingOptions(VeinGlowView& v) { return v.mRoutingOptions; }
};
