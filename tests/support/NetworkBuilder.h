// Small helpers that build network situations for tests: nodes born at chosen points, nodes
// condemned, packages placed on chosen nodes and connections. The network changes only through
// the view's own operations (the packages through the package's test seam), so it stays as the
// program itself leaves networks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class VeinGlowView;
class VeinGlowNode;
class VeinGlowConnection;
class VeinGlowPackage;

// generateNodeAtPoint, giving the new node.
VeinGlowNode* AddNodeAt(VeinGlowView& view, double x, double y);

// Condemns the live node at `index` of the view's node list, as the package of death does: it
// moves to the end of the destroy list, its connections become will-remove, and packages bound
// for it go elsewhere.
void CondemnNodeForTesting(VeinGlowView& view, size_t index);

// The connection joining a and b (none when they are not joined).
VeinGlowConnection* ConnectionBetween(VeinGlowView& view, const VeinGlowNode* a, const VeinGlowNode* b);

// A package standing on source, bound for destination, in the view's packages.
std::shared_ptr<VeinGlowPackage> PlacePackage(VeinGlowView& view, VeinGlowNode* source, VeinGlowNode* destination,
                                              uint32_t startStep = 0);

// Puts the package on the connection from `from` to `to`, counted on it, at the given proportion
// (1 means it stands on `to`).
void PutOnConnection(VeinGlowView& view, VeinGlowPackage& package, VeinGlowNode* from, VeinGlowNode* to,
                     float proportion);
