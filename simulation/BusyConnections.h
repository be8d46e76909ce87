// The busy table of one network: every connection of the network whose stored weight is not 1.0,
// with that weight. Decaying 1.0 gives 1.0 exactly and at steady state about one connection in a
// hundred is busy, so the decay and the drawing visit these alone, and the weight of the others
// needs no room in the record. Weights change on the main thread only, and only while no routing
// pass runs, so the workers that read a busy weight during a pass never meet a change of the table.
#pragma once

#include "simulation/PointerMap.h"

class VeinGlowConnection;

using VeinGlowBusyConnections = PointerMap<VeinGlowConnection, double>;
