// Thread numbering for the routing slots: the k-th thread that searches a view's network gets slot
// index k - 1 of that network's nodes, numbered afresh after NodeThreadIDCleanup.
#pragma once

#include <cstdint>

class VeinGlowNetwork;

// The calling thread's slot index for the network. A thread numbered beyond gProcessorCount is
// logged and gets an index past the slot array; the route search then routes nothing for it.
int32_t NodeGetThreadID(const VeinGlowNetwork* network);
// Forgets the numbers handed out for the network (at its view's stop).
void NodeThreadIDCleanup(const VeinGlowNetwork* network);
