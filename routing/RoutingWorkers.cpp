#include "routing/RoutingWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/EndRequest.h"
#include "platform/Log.h"
#include "routing/RouteSearch.h"
#include "routing/RoutingSlots.h"
#include "routing/VeinGlowSafeQueue.h"
#include "simulation/VeinGlowNetwork.h"
#include "simulation/VeinGlowResourceShortage.h"

namespace {
// The stop marker's object: of a type of its own, so it can never be taken for a package.
struct VeinGlowStopMarkerObject {};
}  // namespace

const std::shared_ptr<void>& VeinGlowStopMarker() {
  // Never destroyed: a worker may still hold a copy while the process exits.
  static const std::shared_ptr<void>* marker =
      new std::shared_ptr<void>(std::make_shared<VeinGlowStopMarkerObject>());
  return *marker;
}

namespace {
// Puts each package on the first connection of its route as the search finds it.
class PackagePlacer final : public RouteSearch::RouteSink {
 public:
  PackagePlacer(VeinGlowNode* from, const std::vector<std::shared_ptr<VeinGlowPackage>>& packages)
      : mFrom(from), mPackages(packages) {}

  void routeFound(size_t k, VeinGlowConnection* connection) override {
    // The process is ending (the search may have been given up): the package is left standing
    // on its node, unrouted, rather than put on no connection.
    if (VGEndRequested()) return;
    // The package leaves from node1 towards node2 exactly when it stands on node1; a search that
    // found nothing leaves it with no connection.
    const bool forward = connection != nullptr && mFrom == connection->node1();
    mPackages[k]->setConnection(connection, forward);
  }

 private:
  VeinGlowNode* const mFrom;
  const std::vector<std::shared_ptr<VeinGlowPackage>>& mPackages;
};
}  // namespace

RoutingWorkers::RoutingWorkers(const VeinGlowNetwork& network) : mNetwork(network) {}

RoutingWorkers::~RoutingWorkers() = default;

void RoutingWorkers::routingThread(const RoutingOptions& options, std::shared_ptr<void>& owner) {
  std::optional<RouteSearch> search(std::in_place, options);
  for (;;) {
    VeinGlowSafeQueue::Item item = mPackagesToRoute->pop();
    if (item == VeinGlowStopMarker()) {
      // The search's scratch, as large as the network, is freed before the report, so that it is
      // free once stop has heard from every worker and gives the network's memory back.
      search.reset();
      VeinGlowSafeQueue* queue = mPackagesToRoute.get();
      // Until this report the main thread is inside stop, whose caller holds the owner, so the
      // owner's destruction never falls to a worker. After it the main thread may drop the queue
      // and the owner: touch neither.
      owner.reset();
      queue->completedItem(std::move(item));
      return;
    }
    auto* onNode = static_cast<PackagesOnNode*>(item.get());
    PackagePlacer placer(onNode->node, onNode->packages);
    try {
      if (!VGEndRequested()) search->searchConnectionsFrom(mNetwork, onNode->node, onNode->destinations, placer);
    } catch (const std::bad_alloc&) {
      // The search's scratch grows with the network once; a worker without it cannot route.
      throw VeinGlowResourceShortage("not enough memory to route packages over %d nodes", mNetwork.optimalNodeCount());
    }
    mPackagesToRoute->completedItem(std::move(item));
  }
}

void RoutingWorkers::start(int32_t count, const std::shared_ptr<void>& owner, const RoutingOptions& options) {
  mPackagesToRoute = std::make_unique<VeinGlowSafeQueue>();
  mNumRoutingThreads = count;
  for (int32_t i = 0; i < count; ++i) {
    try {
      std::thread([this, share = owner, options]() mutable {
        pthread_setname_np(pthread_self(), "VeinGlow route");
        routingThread(options, share);
      }).detach();
    } catch (const std::system_error& error) {
      // Stop would wait for this worker's stop marker for ever.
      VGLog("%s: could not start routing thread %d of %d: %s", "-[VeinGlowView startRoutingThreads]", i + 1, count,
            error.what());
      std::exit(1);
    }
  }
}

void RoutingWorkers::stop() {
  if (mPackagesToRoute) {
    for (int32_t i = 0; i < mNumRoutingThreads; ++i) mPackagesToRoute->push(VeinGlowStopMarker());
    mPackagesToRoute->waitForCompletion();
    mPackagesToRoute->terminate();
    mPackagesToRoute.reset();
  }
  NodeThreadIDCleanup(&mNetwork);
}

void RoutingWorkers::routeLater(std::shared_ptr<VeinGlowPackage> package) {
  VeinGlowNode* node = package->curNode();
  const auto [found, isNew] = mOnNodeIndex.try_emplace(node, mOnNodeCount);
  if (isNew) {
    if (mOnNodeCount == mOnNode.size()) mOnNode.emplace_back();
    mOnNode[mOnNodeCount++].node = node;
  }
  PackagesOnNode& onNode = mOnNode[found->second];
  onNode.destinations.push_back(package->destination());
  onNode.packages.push_back(std::move(package));
}

void RoutingWorkers::routeQueued() {
  // A node's search takes longer the more destinations it goes to. The queue hands out the item
  // pushed last first: the nodes with the most packages go first, so that no long search is
  // left to start when the others are done.
  mPushOrder.resize(mOnNodeCount);
  for (size_t k = 0; k < mOnNodeCount; ++k) mPushOrder[k] = &mOnNode[k];
  std::stable_sort(mPushOrder.begin(), mPushOrder.end(), [](const PackagesOnNode* a, const PackagesOnNode* b) {
    return a->packages.size() < b->packages.size();
  });
  // The entries outlive the pass, so an item shares no ownership of its entry.
  for (PackagesOnNode* onNode : mPushOrder) mPackagesToRoute->push(std::shared_ptr<void>(std::shared_ptr<void>(), onNode));
  mPackagesToRoute->waitForCompletion();
  mPackagesToRoute->reset();
  for (size_t k = 0; k < mOnNodeCount; ++k) {
    mOnNode[k].packages.clear();
    mOnNode[k].destinations.clear();
  }
  mOnNodeCount = 0;
  mOnNodeIndex.clear();
}
