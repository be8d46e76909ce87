// How the network's tick hands its packages to the routing pass: the network pushes every package
// that stands on a node and is not delivered, then waits until each is on the first connection
// of its route. The routing workers implement it; the network knows nothing of threads.
#pragma once

#include <memory>

class VeinGlowPackage;

class VeinGlowPackageRouter {
 public:
  // Queues the package for this tick's pass.
  virtual void routeLater(std::shared_ptr<VeinGlowPackage> package) = 0;
  // Routes every queued package; returns when all are routed.
  virtual void routeQueued() = 0;

 protected:
  ~VeinGlowPackageRouter() = default;
};
