// Small helpers that build network situations by hand: nodes at chosen points, packages placed
// on chosen nodes and connections. They go through the view's own operations and the package's
// test seam, so the network stays consistent unless a test breaks it on purpose.
#pragma once

#include <cstdint>
#include <memory>

class VeinGlowView;
class VeinGlowNode;
class VeinGlowConnection;
class VeinGlowPackage;

// generateNodeAtPoint, giving the new node.
VeinGlowNode* AddNodeAt(VeinGlowView& view, double x, double y);

// The connection joining a and b (none when they are not joined).
VeinGlowConnection* ConnectionBetween(VeinGlowView& view, const VeinGlowNode* a, const VeinGlowNode* b);

// A package standing on source, bound for destination, in the view's packages.
std::shared_ptr<VeinGlowPackage> PlacePackage(VeinGlowView& view, VeinGlowNode* source, VeinGlowNode* destination,
                                              uint32_t startStep = 0);

// Puts the package on the connection from `from` to `to`, counted on it, at the given proportion
// (1 means it stands on `to`).
void PutOnConnection(VeinGlowView& view, VeinGlowPackage& package, VeinGlowNode* from, VeinGlowNode* to,
                     float proportion);
