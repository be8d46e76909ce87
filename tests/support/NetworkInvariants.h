// Checks a view's network against the rules every operation must keep: the graph invariants
// (lists, map, connections, will-remove marks, orders) and the package rules that keep the
// packages' non-owning references valid. Call it between ticks, never during a routing pass.
#pragma once

#include <string>
#include <vector>

class VeinGlowView;

// One line per broken rule, empty when the network is sound. The list is capped so a badly
// broken network does not flood the output.
std::vector<std::string> CheckNetworkInvariants(VeinGlowView& view);
