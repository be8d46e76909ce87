// The traffic of the tick: packages are born at random live nodes, move along their connections,
// count their hops, are delivered on their destination or handed to the routing workers, which
// route every waiting package in one parallel pass.
#include <algorithm>
#include <cstddef>
#include <memory>

#include "simulation/PackageRouter.h"
#include "simulation/RandomInt.h"
#include "simulation/VeinGlowNetwork.h"

namespace {
// Births per live node and tick: one chance in this many.
constexpr int32_t kBirthOddsPerNode = 60;
// The package of death condemns only while more live nodes than this remain, so the network
// never shrinks below three nodes.
constexpr size_t kMinLiveNodesForDeath = 3;
}  // namespace

void VeinGlowNetwork::generatePackages() {
  // The number of trials follows the live count at the start; each birth picks its own source.
  const size_t trials = mNodes.size();
  for (size_t i = 0; i < trials; ++i) {
    if (RandomInt(kBirthOddsPerNode) == 0) generatePackageIsDeath(false);
  }
}

void VeinGlowNetwork::generatePackageOfDeath() {
  if (mCreateDestroyNodes && mHasPackageOfDeath) mPackageOfDeath = generatePackageIsDeath(true);
}

std::shared_ptr<VeinGlowPackage> VeinGlowNetwork::generatePackageIsDeath(bool isDeath) {
  // A package needs a live source and a different live destination. With no live node there is
  // nothing to draw from; with one live node its connections are none at all or all lead to
  // condemned nodes, and the draw below would never end. Give none before drawing anything.
  if (mNodes.size() < 2) return nullptr;

  VeinGlowNode* destination = nullptr;
  std::shared_ptr<VeinGlowNode> source;
  do {
    source = mNodes[static_cast<size_t>(RandomInt(static_cast<int32_t>(mNodes.size())))];
    // Two live nodes or more: every one is joined to the others.
    const VeinGlowConnectionList& connections = *source->routingLinks();
    VeinGlowConnection* connection =
        connections[static_cast<size_t>(RandomInt(static_cast<int32_t>(connections.size())))].get();
    // A will-remove connection leads to a condemned node: draw a new pair.
    if (!connection->willRemove()) destination = connection->otherNodeFor(source.get());
  } while (destination == nullptr);

  auto package = std::make_shared<VeinGlowPackage>(source, destination, mStep);
  if (isDeath) package->setPackageOfDeath();
  mPackages.insert(package);
  return package;
}

void VeinGlowNetwork::stepPackages(VeinGlowPackageRouter& router) {
  // Deliveries leave the set during the walk; the snapshot still visits every package once.
  const VeinGlowPackageSet::Items snapshot = mPackages.snapshot();
  for (const std::shared_ptr<VeinGlowPackage>& package : snapshot) {
    VeinGlowNode* node = package->curNode();
    if (node == nullptr) {
      // In transit; arriving on a node now is handled in the next tick.
      package->step();
      continue;
    }
    if (package->isPackageOfDeath() && mNodes.size() > kMinLiveNodesForDeath) {
      addNodeToDestroyList(node);
      // Never delivered while it condemns: it goes on to another destination.
      if (node == package->destination()) redirectPackage(package.get(), node);
    }
    // The hop along the connection it came by (none for a package still on its source).
    if (VeinGlowConnection* connection = package->curConnection()) {
      changeConnection(*connection, &VeinGlowConnection::incrementWeight);
    }

    if (node == package->destination()) {
      // Unsigned subtraction, so a wrap of mStep during the trip still gives the true duration.
      const uint32_t tripDuration = mStep - package->startStep();
      mPackageSteps = static_cast<double>(tripDuration) + mPackageSteps;
      mDeliveredPackages = 1.0 + mDeliveredPackages;
      package->setConnection(nullptr, false);
      mPackages.erase(package.get());
    } else {
      router.routeLater(package);
    }
  }
  forgetCostsOfOtherCurves();
  // The routing pass runs in every tick, an empty one too, so the reset count the watchdog
  // watches keeps moving.
  router.routeQueued();
}

// The curves change only between ticks, when another view loads other settings. A cached cost
// lasts as long as the weight and flag it came from (the decay keeps the costs it does not
// change): every cost cached under other curves is forgotten before the pass reads it.
void VeinGlowNetwork::forgetCostsOfOtherCurves() {
  const uint32_t changes = gCurveChanges.load(std::memory_order_relaxed);
  if (changes == mCurveChangesSeen) return;
  mCurveChangesSeen = changes;
  for (const auto& [node, connections] : mNodeConnectionDict) {
    for (const VeinGlowConnectionRef& connection : connections) {
      if (connection->node1() == node.get()) connection->forgetCost();
    }
  }
  mCostRows.forgetEveryCost();
}
