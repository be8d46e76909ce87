// The view's settings: their fallbacks, reading them into the view and the curve selections,
// and the configuration sheet that edits them.
#include <climits>
#include <cstdint>

#include "module/VeinGlowView.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "simulation/VeinGlowConnection.h"

namespace {
// The simulation needs two nodes to send a package anywhere; beyond 4096 nodes the complete
// graph (n² / 2 connections) no longer fits a frame.
constexpr long long kMinNodes = 2;
constexpr long long kMaxNodes = 4096;

ScreenSaverDefaults& ModuleDefaults() {
  return ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
}

// The store's integers are wider than the view's fields: pin, never wrap.
int32_t PinToInt32(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
}  // namespace

void VeinGlowView::setDefaultValues() {
  ModuleDefaults().registerDefaults({
      {"trafficWeight", 1LL},
      {"distanceWeight", 0LL},
      {"numNodes", 100LL},
      {"createDestroyNodes", true},
      {"packageOfDeath", true},
  });
}

void VeinGlowView::loadFromUserDefaults() {
  ScreenSaverDefaults& defaults = ModuleDefaults();
  long long numNodes = defaults.integerForKey("numNodes");
  if (numNodes < kMinNodes) {
    VGLog("%s: numNodes %lld is below %lld, taken as %lld", "-[VeinGlowView loadFromUserDefaults]", numNodes,
          kMinNodes, kMinNodes);
    numNodes = kMinNodes;
  } else if (numNodes > kMaxNodes) {
    VGLog("%s: numNodes %lld is above %lld, taken as %lld", "-[VeinGlowView loadFromUserDefaults]", numNodes,
          kMaxNodes, kMaxNodes);
    numNodes = kMaxNodes;
  }
  mOptimalNodeCount = static_cast<int32_t>(numNodes);
  mCreateDestroyNodes = defaults.boolForKey("createDestroyNodes");
  mHasPackageOfDeath = defaults.boolForKey("packageOfDeath");
  // Curve numbers are not checked here: an unknown one is reported and replaced at first use.
  VeinGlowConnection::setCurve(PinToInt32(defaults.integerForKey("trafficWeight")), 0);
  VeinGlowConnection::setCurve(PinToInt32(defaults.integerForKey("distanceWeight")), 1);
}
