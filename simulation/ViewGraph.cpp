// The graph of the view: placing nodes, joining every new node to every node of the network, and
// visiting each connection once through its older end.
#include <algorithm>
#include <unordered_set>

#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
#include "simulation/RandomInt.h"

void VeinGlowView::generateNodes() {
  mBuildingNetwork = true;
  for (int32_t i = 0; i < mOptimalNodeCount; ++i) {
    // The process is ending and the view will be stopped before its first tick: joining the
    // thousands of nodes of a large network would only keep the end waiting. Two nodes keep
    // what start builds next (the package of death) sound.
    if (i >= 2 && VGEndRequested()) break;
    generateNode();
  }
  mBuildingNetwork = false;
}

void VeinGlowView::generateNode() {
  const VGRect bounds = this->bounds();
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

// Appends to the array of a node that joined the network earlier. An array that is still full is
// only a little short, so it grows by a sixteenth: doubling would leave half of every array of a
// large network unused, a fifth of the resident size at 4096 nodes.
template <typename T>
void AppendGrowingGently(std::vector<T>& array, T&& item) {
  if (array.size() == array.capacity()) array.reserve(array.size() + array.size() / 16 + 8);
  array.push_back(std::move(item));
}
}  // namespace

void VeinGlowView::generateNodeAtPoint(VGPoint point) {
  std::shared_ptr<VeinGlowNode> node = VeinGlowNode::initWithPos(point);
  VeinGlowConnectionList connections;
  // Every later birth appends to this array.
  const size_t capacity = ArrayCapacityFor(mNodes.size() + mDestroyNodes.size(), mOptimalNodeCount);
  connections.reserve(capacity);
  // The routing adjacency follows every array in step: each end's row holds the connection's
  // cost at the other end's number. A node born into a running network has its costs computed
  // now, while no search runs, so that the rows it joins stay valid; the build at start leaves
  // them to the first pass, whose workers compute them side by side. With a curve out of range
  // the searches compute them, and report it.
  const bool computeCosts = !mBuildingNetwork && VeinGlowConnection::curvesInRange();
  mNodeIndex.assign(node.get());
  const uint32_t nodeIndex = node->routingIndex();
  const uint32_t indexSize = mNodeIndex.size();
  std::vector<uint32_t>& row = node->routingAdjacency().costRow;
  row.reserve(std::max<size_t>(capacity, indexSize));
  row.assign(indexSize, 0);  // its own number, and any free one, hold 0
  // Only a map edited by hand, as tests do, can name a node without a number here.
  bool rowNamesEveryEnd = true;
  const auto join = [&](const std::shared_ptr<VeinGlowNode>& other, VeinGlowConnectionRef c,
                        bool otherCopiesValid) {
    const uint32_t cost = computeCosts ? c->cost() : kVeinGlowNoCost;
    VeinGlowNode::RoutingAdjacency& otherAdjacency = other->routingAdjacency();
    connections.push_back(c);
    const uint32_t otherIndex = other->routingIndex();
    if (mNodeIndex.nodeAt(otherIndex) == other.get()) {
      row[otherIndex] = cost;
    } else {
      rowNamesEveryEnd = false;
    }
    std::vector<uint32_t>& otherRow = otherAdjacency.costRow;
    if (!otherRow.empty()) {
      // A new number at the end of the index: the row takes one more place, as the array does.
      while (otherRow.size() < indexSize) AppendGrowingGently(otherRow, 0u);
      otherRow[nodeIndex] = cost;
    }
    if (computeCosts && otherCopiesValid) {
      other->publishCostCopies();
    } else {
      other->forgetCostCopies();
    }
    // The other end's adjacency points at its array, which saves a lookup in the map for each of
    // the millions of connections of a large network. Only a map edited by hand, as tests do,
    // leaves a node without it.
    VeinGlowConnectionList& otherArray = otherAdjacency.links != nullptr ? *otherAdjacency.links : mNodeConnectionDict[other];
    AppendGrowingGently(otherArray, std::move(c));
  };
  for (const std::shared_ptr<VeinGlowNode>& older : mNodes) {
    join(older, VeinGlowConnection::connectionWithNode(node.get(), older.get()), older->costCopiesValid());
  }
  for (const std::shared_ptr<VeinGlowNode>& condemned : mDestroyNodes) {
    const bool copiesValid = condemned->costCopiesValid();
    VeinGlowConnectionRef c = VeinGlowConnection::connectionWithNode(node.get(), condemned.get());
    c->setWillRemove();
    join(condemned, std::move(c), copiesValid);
  }
  if (!rowNamesEveryEnd) row.clear();
  if (computeCosts) node->publishCostCopies();
  // Map entries stay where they are while the map grows, so the array's address holds.
  node->routingAdjacency().links = &mNodeConnectionDict.emplace(node, std::move(connections)).first->second;
  mNodes.push_back(std::move(node));
}

void VeinGlowView::_rebuildRoutingAdjacency() {
  mNodeIndex.clear();
  // Every end named by an array needs a number, also one whose own entry was taken out.
  std::unordered_set<VeinGlowNode*> numbered;
  const auto number = [&](VeinGlowNode* node) {
    if (numbered.insert(node).second) mNodeIndex.assign(node);
  };
  for (auto& [node, links] : mNodeConnectionDict) {
    number(node.get());
    for (const VeinGlowConnectionRef& c : links) number(c->otherNodeFor(node.get()));
  }
  const uint32_t indexSize = mNodeIndex.size();
  for (auto& [node, links] : mNodeConnectionDict) {
    VeinGlowNode::RoutingAdjacency& adjacency = node->routingAdjacency();
    adjacency.links = &links;
    // The row holds 0 at every number until the first search fills it; kept only when the array
    // names each end once, none of them the node itself.
    std::vector<uint32_t>& row = adjacency.costRow;
    row.assign(indexSize, 0);
    std::vector<bool> named(indexSize, false);
    named[node->routingIndex()] = true;
    for (const VeinGlowConnectionRef& c : links) {
      const uint32_t other = c->otherNodeFor(node.get())->routingIndex();
      if (named[other]) {
        row.clear();
        break;
      }
      named[other] = true;
    }
    node->forgetCostCopies();
  }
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
void VisitLiveConnections(const VeinGlowNodeList& nodes, const VeinGlowNodeConnectionMap& dict,
                          Operation&& operation) {
  for (const std::shared_ptr<VeinGlowNode>& node : nodes) {
    auto entry = dict.find(node);
    if (entry == dict.end()) continue;
    const VeinGlowConnectionRef* links = entry->second.data();
    const size_t count = entry->second.size();
    for (size_t j = 0; j < count; ++j) {
      // A connection fills half a cache line: one fetch brings all of it.
      if (j + kVisitFetchAhead < count) __builtin_prefetch(links[j + kVisitFetchAhead].get());
      VeinGlowConnection* c = links[j].get();
      if (c->node1() == node.get()) operation(*c);
    }
  }
}
}  // namespace

void VeinGlowView::makeConnectionsPerformSelector(void (VeinGlowConnection::*op)()) {
  VisitLiveConnections(mNodes, mNodeConnectionDict, [op](VeinGlowConnection& c) { (c.*op)(); });
}

void VeinGlowView::makeConnectionsPerformSelector(void (VeinGlowConnection::*op)() const) {
  VisitLiveConnections(mNodes, mNodeConnectionDict, [op](const VeinGlowConnection& c) { (c.*op)(); });
}

std::vector<VeinGlowConnection*> VeinGlowView::_busyVisitedConnections(bool decayingOnly) const {
  // The busy table holds the connections of every view of the process: this view's are those whose
  // older end has its number here. An older end on the destroy list makes the connection
  // will-remove, so only those need the list.
  std::vector<const VeinGlowNode*> condemned;
  for (const std::shared_ptr<VeinGlowNode>& node : mDestroyNodes) condemned.push_back(node.get());
  std::sort(condemned.begin(), condemned.end());
  std::vector<VeinGlowConnection*> visited;
  for (const auto& [c, weight] : VeinGlowConnection::busyConnections()) {
    // Tested first, from the table alone: over a long run many busy connections sit at such a
    // weight, and looking at their nodes would be a miss each.
    if (decayingOnly && VeinGlowConnection::decayedWeight(weight) == weight) continue;
    const VeinGlowNode* older = c->node1();
    if (mNodeIndex.nodeAt(older->routingIndex()) != older) continue;
    if (c->willRemove() && std::binary_search(condemned.begin(), condemned.end(), older)) continue;
    visited.push_back(c);
  }
  return visited;
}

void VeinGlowView::_sortInVisitOrder(std::vector<VeinGlowConnection*>& connections) {
  // The visit goes through the live nodes in order of birth and, in each node's array, through
  // the connections to younger nodes in order of their birth: ids grow with birth.
  std::sort(connections.begin(), connections.end(), [](const VeinGlowConnection* a, const VeinGlowConnection* b) {
    if (a->node1()->id() != b->node1()->id()) return a->node1()->id() < b->node1()->id();
    return a->node2()->id() < b->node2()->id();
  });
}

// A change of one connection's cost used to leave both its ends' copies stale, and the next
// search that settled either end loaded every one of its connections again; with a hop on a
// third of the nodes every tick, most searches met stale copies. Computed now, while no search
// runs, the new cost goes straight into each end's row at the other end's number. With a curve
// out of range the cost is left to the searches, which report it, and the rows stay stale; so
// does a row of a map edited by hand that has no place for the other end.
void VeinGlowView::_refreshCostCopies(VeinGlowConnection& c, bool atNode1, bool atNode2) {
  if (!VeinGlowConnection::curvesInRange()) return;
  const uint32_t cost = c.cost();
  const auto refresh = [cost](VeinGlowNode* end, const VeinGlowNode* other) {
    std::vector<uint32_t>& row = end->routingAdjacency().costRow;
    const uint32_t number = other->routingIndex();
    if (number >= row.size()) return;
    row[number] = cost;
    end->publishCostCopies();
  };
  if (atNode1) refresh(c.node1(), c.node2());
  if (atNode2) refresh(c.node2(), c.node1());
}
