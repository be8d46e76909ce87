// Where the connections of one network live: the pool their records are carved from, and the busy
// table, every connection whose stored weight is not 1.0 with that weight. Decaying 1.0 gives 1.0
// exactly and at steady state about one connection in a hundred is busy, so the decay and the
// drawing visit these alone, and the weight of the others needs no room in the record. Every node
// of the network points at its store, so a connection finds it through its older end; the store
// outlives the network's connections. Weights change on the main thread only, and only while no
// routing pass runs, so the workers that read a busy weight during a pass never meet a change of
// the table.
#pragma once

#include "simulation/FixedBlockPool.h"
#include "simulation/PointerMap.h"

class VeinGlowConnection;

using VeinGlowBusyConnections = PointerMap<VeinGlowConnection, double>;

struct ConnectionStore {
  ConnectionStore();
  ConnectionStore(const ConnectionStore&) = delete;
  ConnectionStore& operator=(const ConnectionStore&) = delete;

  FixedBlockPool pool;
  VeinGlowBusyConnections busy;
};
