// The graph of the network: placing nodes, joining every new node to every node of the network,
// and visiting each connection once through its older end.
#include <algorithm>
#include <new>

#include "platform/EndRequest.h"
#include "simulation/GrowingGently.h"
#include "simulation/RandomInt.h"
#include "simulation/VeinGlowNetwork.h"
#include "simulation/VeinGlowResourceShortage.h"

void VeinGlowNetwork::generateNodes() {
  mBuildingNetwork = true;
  try {
    for (int32_t i = 0; i < mOptimalNodeCount; ++i) {
      // The process is ending and the view will be stopped before its first tick: joining the
      // thousands of nodes of a large network would only keep the end waiting. Two nodes keep
      // what start builds next (the package of death) sound.
      if (i >= 2 && VGEndRequested()) break;
      generateNode();
    }
  } catch (const std::bad_alloc&) {
    // A network short of the nodes it was asked for is not the one the settings describe.
    mBuildingNetwork = false;
    throw VeinGlowResourceShortage("not enough memory for %d nodes", mOptimalNodeCount);
  }
  mBuildingNetwork = false;
}

void VeinGlowNetwork::generateNode() {
  const VGRect bounds = mBounds;
  const double minX = bounds.minX();
  const double minY = bounds.minY();
  const double maxX = bounds.maxX();
  const double maxY = bounds.maxY();
  // The vertical fraction is drawn first, so that a seeded run places its nodes the same way.
  const double v = RandomFraction();
  const double u = RandomFraction();
  const double y = v * (maxY - minY) + minY;
  const double x = (maxX - minX) * u + minX;
  generateNodeAtPoint(VGPoint{x, y});
}

namespace {
// Turnover keeps the live count near the optimum, but condemned nodes linger until their
// packages are gone, so a node may be joined to a few more nodes than the optimum. Every array is
// sized with room for that from the start.
size_t ArrayCapacityFor(size_t joined, int32_t optimalNodeCount) {
  const size_t expected = std::max(joined, static_cast<size_t>(std::max<int32_t>(optimalNodeCount, 0)));
  return expected + expected / 32 + 8;
}
}  // namespace

void VeinGlowNetwork::generateNodeAtPoint(VGPoint point) {
  // Everything the birth needs from the allocator is taken first, and the network changes only
  // once all of it is there: a birth that cannot get its memory throws std::bad_alloc and leaves
  // the network as it was (the connections made so far go back to the pool with the new node).
  std::shared_ptr<VeinGlowNode> node = VeinGlowNode::initWithPos(point, mConnectionStore);
  VeinGlowConnectionList connections;
  // Every later birth appends to this array.
  connections.reserve(ArrayCapacityFor(mNodes.size() + mDestroyNodes.size(), mOptimalNodeCount));
  for (const std::shared_ptr<VeinGlowNode>& older : mNodes) {
    connections.push_back(VeinGlowConnection::connectionWithNode(node.get(), older.get()));
  }
  for (const std::shared_ptr<VeinGlowNode>& condemned : mDestroyNodes) {
    connections.push_back(VeinGlowConnection::connectionWithNode(node.get(), condemned.get()));
    connections.back()->setWillRemove();
  }
  // Each other end's array takes one more connection.
  for (const VeinGlowConnectionRef& c : connections) {
    std::vector<VeinGlowConnectionRef>& links = *c->otherNodeFor(node.get())->routingLinks();
    ReserveGrowingGently(links, links.size() + 1);
  }
  CostRows::Room room = mCostRows.roomToJoin(connections.capacity());
  // As push_back would grow it.
  if (mNodes.size() == mNodes.capacity()) mNodes.reserve(mNodes.empty() ? 1 : 2 * mNodes.size());
  // The last that may fail: a map that cannot take the entry is left without it. Map entries stay
  // where they are while the map grows, so the array's address holds.
  VeinGlowConnectionList& array = mNodeConnectionDict.emplace(node, std::move(connections)).first->second;

  // From here on nothing allocates.
  for (const VeinGlowConnectionRef& c : array) {
    // The other end's adjacency points at its array, which saves a lookup in the map for each of
    // the millions of connections of a large network.
    c->otherNodeFor(node.get())->routingLinks()->push_back(c);
  }
  // A node born into a running network has its costs computed now, while no search runs, so that
  // the rows it joins stay valid; the build at start leaves them to the first pass, whose workers
  // compute them side by side. With a curve out of range the searches compute them, and report it.
  mCostRows.nodeJoined(*node, array, !mBuildingNetwork && VeinGlowConnection::curvesInRange(), std::move(room));
  mNodes.push_back(std::move(node));
}

namespace {
// How far ahead of its turn a connection is fetched while visiting.
constexpr size_t kVisitFetchAhead = 32;

// Visits every connection whose older end is live, once: through that end's array, recognised
// by the end being the connection's node1. Connections of a condemned older end are left out.
// The connections of an array lie all over the heap; in a large network, where they do not fit
// the caches, each would be a miss of its own, one after the other. Fetching them a few steps
// ahead makes the misses overlap.
template <typename Operation>
void VisitLiveConnections(const VeinGlowNodeList& nodes, Operation&& operation) {
  for (const std::shared_ptr<VeinGlowNode>& node : nodes) {
    const VeinGlowConnectionList& array = *node->routingLinks();
    const VeinGlowConnectionRef* links = array.data();
    const size_t count = array.size();
    for (size_t j = 0; j < count; ++j) {
      // A connection fills half a cache line: one fetch brings all of it.
      if (j + kVisitFetchAhead < count) __builtin_prefetch(links[j + kVisitFetchAhead].get());
      VeinGlowConnection* c = links[j].get();
      if (c->node1() == node.get()) operation(*c);
    }
  }
}
}  // namespace

void VeinGlowNetwork::changeConnection(VeinGlowConnection& connection, void (VeinGlowConnection::*change)()) {
  (connection.*change)();
  mCostRows.costChanged(connection);
}

void VeinGlowNetwork::makeConnectionsPerformSelector(void (VeinGlowConnection::*op)()) {
  VisitLiveConnections(mNodes, [this, op](VeinGlowConnection& c) { changeConnection(c, op); });
}

void VeinGlowNetwork::makeConnectionsPerformSelector(void (VeinGlowConnection::*op)() const) {
  VisitLiveConnections(mNodes, [op](const VeinGlowConnection& c) { (c.*op)(); });
}

std::vector<VeinGlowConnection*> VeinGlowNetwork::busyVisitedConnections(bool decayingOnly) const {
  // An older end on the destroy list makes the connection will-remove, so only those need the list.
  std::vector<const VeinGlowNode*> condemned;
  for (const std::shared_ptr<VeinGlowNode>& node : mDestroyNodes) condemned.push_back(node.get());
  std::sort(condemned.begin(), condemned.end());
  std::vector<VeinGlowConnection*> visited;
  for (const auto& [c, weight] : mConnectionStore.busy) {
    // Tested first, from the table alone: over a long run many busy connections sit at such a
    // weight, and looking at their nodes would be a miss each.
    if (decayingOnly && VeinGlowConnection::decayedWeight(weight) == weight) continue;
    const VeinGlowNode* older = c->node1();
    if (c->willRemove() && std::binary_search(condemned.begin(), condemned.end(), older)) continue;
    visited.push_back(c);
  }
  return visited;
}

void VeinGlowNetwork::sortInVisitOrder(std::vector<VeinGlowConnection*>& connections) {
  // The visit goes through the live nodes in order of birth and, in each node's array, through
  // the connections to younger nodes in order of their birth: ids grow with birth.
  std::sort(connections.begin(), connections.end(), [](const VeinGlowConnection* a, const VeinGlowConnection* b) {
    if (a->node1()->id() != b->node1()->id()) return a->node1()->id() < b->node1()->id();
    return a->node2()->id() < b->node2()->id();
  });
}
