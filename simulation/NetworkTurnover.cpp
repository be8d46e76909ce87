// Node turnover: the live count drifts around the optimum. Nodes are born at random; they are
// condemned at random or by the package of death, and a condemned node leaves the network only
// once no package travels on any of its connections.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "simulation/RandomInt.h"
#include "simulation/TurnoverOdds.h"
#include "simulation/VeinGlowNetwork.h"

namespace {
// Condemning needs more live nodes than this, so the network never shrinks below three.
constexpr int32_t kMinLiveNodesToCondemn = 3;

bool ContainsNode(const VeinGlowNodeList& list, const VeinGlowNode* node) {
  return std::any_of(list.begin(), list.end(),
                     [node](const std::shared_ptr<VeinGlowNode>& n) { return *n == *node; });
}

void EraseNode(VeinGlowNodeList& list, const VeinGlowNode* node) {
  std::erase_if(list, [node](const std::shared_ptr<VeinGlowNode>& n) { return *n == *node; });
}

// Takes the connection out of one end's array. The graph keeps one connection to each other node
// in an array, the same object at both ends, so it is found by its address: a scan of the array's
// pointers instead of comparing every connection by its ends, each a load of its own record.
void EraseLink(VeinGlowConnectionList& links, const VeinGlowConnection* connection) {
  const auto place = std::find_if(links.begin(), links.end(),
                                  [connection](const VeinGlowConnectionRef& c) { return c.get() == connection; });
  if (place != links.end()) links.erase(place);
}
}  // namespace

void VeinGlowNetwork::destroyNodes() {
  if (mHasPackageOfDeath) {
    adjustPackageOfDeathSpeed();
  } else {
    randomAddNodeToDestroyList();
  }
  scanNodeDestroyList();
}

void VeinGlowNetwork::createNodes() {
  const int32_t n = ComputeBirthOdds(static_cast<int32_t>(mNodes.size()), mOptimalNodeCount);
  if (RandomInt(n) != 0) return;
  try {
    generateNode();
  } catch (const std::bad_alloc&) {
    // A birth that cannot get its memory has left the network as it was: the network runs on
    // with the nodes it has, and a later birth may find the memory.
  }
}

bool VeinGlowNetwork::shouldDestroyNode() {
  const int32_t liveCount = static_cast<int32_t>(mNodes.size());
  const int32_t n = ComputeCondemnationOdds(liveCount, mOptimalNodeCount);
  // Drawn in every case, also when the answer is bound to be no, so the sequence of draws does
  // not depend on the live count.
  const int32_t draw = RandomInt(n);
  return draw == 0 && liveCount > kMinLiveNodesToCondemn;
}

void VeinGlowNetwork::randomAddNodeToDestroyList() {
  if (!shouldDestroyNode()) return;
  // More than three nodes are live here, so the index is valid.
  const int32_t index = RandomInt(static_cast<int32_t>(mNodes.size()));
  addNodeToDestroyList(mNodes[static_cast<size_t>(index)].get());
}

void VeinGlowNetwork::addNodeToDestroyList(VeinGlowNode* node) {
  auto entry = mNodeConnectionDict.find(node);
  // A node without an entry is not in the network; there is nothing to condemn.
  if (entry == mNodeConnectionDict.end()) return;
  // The package of death may stand on a node that is condemned already (routes may pass through
  // condemned nodes). The node stays once on the destroy list; the rest below changes nothing
  // that is not already so.
  if (!ContainsNode(mDestroyNodes, node)) mDestroyNodes.push_back(entry->first);
  EraseNode(mNodes, node);
  for (const VeinGlowConnectionRef& connection : entry->second) {
    changeConnection(*connection, &VeinGlowConnection::setWillRemove);
  }

  // Packages bound for the node go elsewhere, except one that arrives by the connection leading
  // into it: that one keeps the node in the network until it has been delivered there.
  const VeinGlowPackageSet::Items snapshot = mPackages.snapshot();
  for (const std::shared_ptr<VeinGlowPackage>& package : snapshot) {
    if (package->destination() == node && package->curConnectionDestination() != node) {
      redirectPackage(package.get(), node);
    }
  }
}

void VeinGlowNetwork::redirectPackage(VeinGlowPackage* package, VeinGlowNode* awayFromNode) {
  // The callers have just condemned a node while more than three were live, so at least three
  // live nodes remain and at most one of them (the package's own) is refused.
  VeinGlowNode* standingOn = package->curNode();
  const int32_t liveCount = static_cast<int32_t>(mNodes.size());
  VeinGlowNode* destination = nullptr;
  do {
    destination = mNodes[static_cast<size_t>(RandomInt(liveCount))].get();
  } while (destination == awayFromNode || destination == standingOn);
  package->setDestination(destination);
}

void VeinGlowNetwork::scanNodeDestroyList() {
  if (mDestroyNodes.empty()) return;
  // The package of death keeps the node it stands on; it stands on none while in transit,
  // after its delivery or when there is no package of death.
  const VeinGlowNode* deathNode = mPackageOfDeath != nullptr ? mPackageOfDeath->curNode() : nullptr;

  const VeinGlowNodeList condemned = mDestroyNodes;
  for (const std::shared_ptr<VeinGlowNode>& node : condemned) {
    if (node.get() == deathNode) continue;
    const VeinGlowConnectionList& connections = *node->routingLinks();
    const bool carriesPackages = std::any_of(connections.begin(), connections.end(),
        [](const VeinGlowConnectionRef& c) { return c->hasPackages(); });
    if (carriesPackages) continue;  // tried again in the next scan

    for (const VeinGlowConnectionRef& connection : connections) {
      EraseLink(*connection->otherNodeFor(node.get())->routingLinks(), connection.get());
    }
    // A package may keep the node as its source; it no longer has an entry to route along. The
    // costs of the connections that stay are still theirs.
    mCostRows.nodeLeaves(*node);
    mNodeConnectionDict.erase(node);
    EraseNode(mDestroyNodes, node.get());
  }
}

void VeinGlowNetwork::adjustPackageOfDeathSpeed() {
  // There is none when the network had fewer than two live nodes at the start.
  if (mPackageOfDeath == nullptr) return;
  // (L / O)² in single precision: crowded networks get a faster package of death.
  const float ratio = static_cast<float>(mNodes.size()) / static_cast<float>(mOptimalNodeCount);
  mPackageOfDeath->setSpeed(ratio * ratio);
}
