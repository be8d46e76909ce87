// The tick of the network and its own small steps.
#include <new>

#include "platform/EndRequest.h"
#include "simulation/VeinGlowNetwork.h"
#include "simulation/VeinGlowResourceShortage.h"

// One unit of simulated time. The order matters: the routing pass sees the graph as the previous
// tick left it (plus this tick's hops and the package of death's condemnation); nodes born here
// decay at once (staying at weight 1) and may be the source of a package born in this tick; a
// package born here carries this tick's mStep and is first routed in the next tick.
// tests/test_routing_exactness.cpp runs these phases one by one with its checks between them:
// a phase added here belongs there too.
void VeinGlowNetwork::step(VeinGlowPackageRouter& router) {
  try {
    decayStats();
    stepPackages(router);
    // The process is ending and the view will be stopped next: the rest of the tick (a walk over
    // every connection among them) would only keep the end waiting.
    if (VGEndRequested()) return;
    if (mCreateDestroyNodes) {
      destroyNodes();
      createNodes();  // a birth without memory is skipped there
    }
    degradeConnections();
    generatePackages();
    ++mStep;  // wraps modulo 2^32
  } catch (const std::bad_alloc&) {
    // Anything else this tick needed cannot wait for a later one.
    throw VeinGlowResourceShortage("not enough memory for a tick of %d nodes", mOptimalNodeCount);
  }
}

// The delivery statistics are running sums in which a delivery counts 1 % less every tick.
void VeinGlowNetwork::decayStats() {
  mPackageSteps = mPackageSteps * 0.99;
  mDeliveredPackages = mDeliveredPackages * 0.99;
}

// Every connection with a live older end relaxes towards its resting weight. One at 1.0 stays at
// 1.0 with its cost, so only the busy ones are visited, and of those only the ones whose weight
// still moves: one the decay leaves as it is keeps its weight and its cost (its ends' copies are
// either that cost or stale already). A busy one whose integer cost comes out the same keeps its
// cache and its ends' copies.
void VeinGlowNetwork::degradeConnections() {
  for (VeinGlowConnection* c : busyVisitedConnections(true)) {
    if (c->decrementWeightKeepingEqualCost()) mCostRows.costChanged(*c);
  }
}
