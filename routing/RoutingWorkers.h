// The routing workers of one view: detached threads that take the packages of a routing pass
// from the work queue, put each on the first connection of its least-cost route and report it
// done. Each worker keeps the scratch of its searches to itself. The network's tick hands its
// packages over through the router interface; the packages that stand on one node are one item
// of the queue, routed by one worker with one search from their node as far as it takes.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "routing/RoutingOptions.h"
#include "simulation/PackageRouter.h"

class VeinGlowNetwork;
class VeinGlowNode;
class VeinGlowSafeQueue;

// The stop marker: one process-wide item that is not a package. A worker that pops it reports it
// done and ends.
const std::shared_ptr<void>& VeinGlowStopMarker();

class RoutingWorkers final : public VeinGlowPackageRouter {
 public:
  explicit RoutingWorkers(const VeinGlowNetwork& network);
  ~RoutingWorkers();
  RoutingWorkers(const RoutingWorkers&) = delete;
  RoutingWorkers& operator=(const RoutingWorkers&) = delete;

  // Makes the work queue (which starts its watchdog), then `count` detached workers. Each holds a
  // share of `owner`, which keeps the network alive, until it reports its stop marker.
  void start(int32_t count, const std::shared_ptr<void>& owner, const RoutingOptions& options);
  // One stop marker per worker, waits for them, terminates the queue and drops it, then forgets
  // the workers' thread numbers. Does nothing but the last when there is no queue.
  void stop();

  // The work queue while the workers run, otherwise none. Its items are the pass's packages by
  // the node they stand on.
  VeinGlowSafeQueue* packagesToRoute() const { return mPackagesToRoute.get(); }

  void routeLater(std::shared_ptr<VeinGlowPackage> package) override;
  void routeQueued() override;

 private:
  // The packages of a pass that stand on one node, and their destinations in the same order.
  struct PackagesOnNode {
    VeinGlowNode* node = nullptr;
    std::vector<std::shared_ptr<VeinGlowPackage>> packages;
    std::vector<VeinGlowNode*> destinations;
  };

  // One worker's life: pops, routes and reports until its stop marker.
  void routingThread(const RoutingOptions& options, std::shared_ptr<void>& owner);

  const VeinGlowNetwork& mNetwork;
  std::unique_ptr<VeinGlowSafeQueue> mPackagesToRoute;
  int32_t mNumRoutingThreads = 0;
  // The pass being gathered, main thread only until it is pushed: the first mOnNodeCount entries
  // are in use, the others kept with their capacity for later passes.
  std::vector<PackagesOnNode> mOnNode;
  size_t mOnNodeCount = 0;
  std::unordered_map<VeinGlowNode*, size_t> mOnNodeIndex;
  std::vector<PackagesOnNode*> mPushOrder;
};
