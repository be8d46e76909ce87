// Building the network's containers up and emptying them.
#include "simulation/VeinGlowNetwork.h"

namespace {
// How far ahead of its release a connection is fetched while the map is emptied.
constexpr size_t kReleaseFetchAhead = 32;

// Empties the node–connection map. Every connection sits in the arrays of both its ends and lies
// anywhere in the pools; in a large network each release (its count, and at the second one the
// connection itself) would be a cache miss of its own, one after the other, and emptying the
// eight million connections of 4096 nodes took half a second of every stop. Fetching them a few
// steps ahead makes the misses overlap.
void EmptyConnectionMap(VeinGlowNodeConnectionMap& map) {
  for (auto& entry : map) {
    VeinGlowConnectionList& links = entry.second;
    const size_t count = links.size();
    for (size_t j = 0; j < count; ++j) {
      // A connection and its count fill half a cache line.
      if (j + kReleaseFetchAhead < count) __builtin_prefetch(links[j + kReleaseFetchAhead].get(), 1);
      links[j] = nullptr;
    }
  }
  map.clear();
}
}  // namespace

VeinGlowNetwork::~VeinGlowNetwork() { clear(); }

void VeinGlowNetwork::followCurrentCurves() { mCurveChangesSeen = gCurveChanges.load(std::memory_order_relaxed); }

void VeinGlowNetwork::clear() {
  // A node may outlive the network as a package's source: it keeps no pointer into it.
  mCostRows.clear();
  mNodes.clear();
  mDestroyNodes.clear();
  EmptyConnectionMap(mNodeConnectionDict);
  mPackages.clear();
  mPackageOfDeath.reset();
  mStep = 0;
  mPackageSteps = 0.0;
  mDeliveredPackages = 0.0;
  // A smaller network built next must not keep the memory of this one: the pools gave their
  // chunks back with their last blocks, and the busy table's array follows.
  if (mConnectionStore.busy.empty()) mConnectionStore.busy = VeinGlowBusyConnections();
}
