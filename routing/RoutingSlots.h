// Thread numbering for the routing slots: the k-th thread that searches for a view gets slot
// index k - 1 of that view's nodes, numbered afresh after NodeThreadIDCleanup.
#pragma once

#include <cstdint>

class VeinGlowView;

// The calling thread's slot index for the view. A thread numbered beyond gProcessorCount is
// logged and gets an index past the slot array; the route search then routes nothing for it.
int32_t NodeGetThreadID(const VeinGlowView* view);
// Forgets the numbers handed out for the view (at its stop).
void NodeThreadIDCleanup(const VeinGlowView* view);
