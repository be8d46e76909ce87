#include "NetworkInvariants.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "GraphInvariants.h"
#include "ViewAccess.h"

namespace {
constexpr size_t kMaxReports = 50;

class Report {
 public:
  explicit Report(std::vector<std::string>& out) : mOut(out) {}
  void add(const std::string& line) {
    if (mOut.size() < kMaxReports) mOut.push_back(line);
  }

 private:
  std::vector<std::string>& mOut;
};

std::string Id(const VeinGlowConnection* c) {
  return "connection " + std::to_string(c->node1()->id()) + "-" + std::to_string(c->node2()->id());
}

// Every connection of the graph, sorted, so a package's connection can be looked up without
// being dereferenced.
std::vector<const VeinGlowConnection*> GraphConnections(VeinGlowView& view) {
  std::vector<const VeinGlowConnection*> connections;
  for (const auto& [node, array] : VeinGlowViewTestAccess::nodeConnectionDict(view)) {
    for (const auto& c : array) {
      if (c->node1() == node.get()) connections.push_back(c.get());
    }
  }
  std::sort(connections.begin(), connections.end());
  return connections;
}

void CheckPackages(VeinGlowView& view, Report& report, const std::vector<const VeinGlowConnection*>& connections) {
  const VeinGlowPackageSet& packages = VeinGlowViewTestAccess::packages(view);
  const VeinGlowNodeList& live = VeinGlowViewTestAccess::nodes(view);
  std::unordered_set<const VeinGlowNode*> liveSet;
  for (const auto& node : live) liveSet.insert(node.get());

  std::unordered_map<const VeinGlowConnection*, int32_t> carried;
  size_t index = 0;
  for (const auto& package : packages) {
    const std::string name = "package " + std::to_string(index++);
    const VeinGlowConnection* c = package->curConnection();
    // A connection that is no longer in the graph may be freed already: never look into it.
    if (c != nullptr && !std::binary_search(connections.begin(), connections.end(), c)) {
      report.add(name + " is on a connection that is no longer in the graph");
      continue;
    }
    if (c != nullptr) ++carried[c];
    const VeinGlowNode* destination = package->destination();
    const bool arrivingThere = c != nullptr && package->curConnectionDestination() == destination;
    if (liveSet.count(destination) == 0 && !arrivingThere) {
      report.add(name + " is bound for a node that is not live, and not on the connection leading into it");
    }
  }
  for (const VeinGlowConnection* c : connections) {
    auto found = carried.find(c);
    const int32_t expected = found == carried.end() ? 0 : found->second;
    if (c->numPackages() != expected) {
      report.add(Id(c) + " counts " + std::to_string(c->numPackages()) + " packages but carries " +
                 std::to_string(expected));
    }
  }

  const std::shared_ptr<VeinGlowPackage>& death = VeinGlowViewTestAccess::packageOfDeath(view);
  if (death != nullptr) {
    if (!death->isPackageOfDeath()) report.add("the package of death is not marked as such");
    const bool delivered = death->curConnection() == nullptr && death->curNode() == nullptr;
    if (!packages.contains(death.get()) && !delivered) {
      report.add("the package of death has left the packages without being delivered");
    }
  }
}
}  // namespace

std::vector<std::string> CheckNetworkInvariants(VeinGlowView& view) {
  std::vector<std::string> broken;
  Report report(broken);
  // The graph rules first: the package rules rely on the graph's references being sound.
  ::testing::AssertionResult graph = GraphInvariantsHold(view);
  if (!graph) {
    report.add(graph.message());
    return broken;
  }
  CheckPackages(view, report, GraphConnections(view));
  return broken;
}
