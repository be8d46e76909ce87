/*
 * Checks the graph rules first and, only when they hold, collects the graph's connections and
 * checks the packages against them. A package's connection and destination are compared with
 * sorted lists of what the graph holds before anything behind them is read, as they may be gone.
 * Broken rules gather as text lines in one vector, which is returned to the caller.
 */
#include "NetworkInvariants.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "GraphInvariants.h"
#include "ViewAccess.h"

namespace {
constexpr size_t kMaxReports = 50;

// Keeps a reference to the caller's vector, which must outlive it; lines past the cap are dropped.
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
  for (const auto& [node, array] : view.nodeConnectionDict()) {
    for (const auto& c : array) {
      // A connection stands in the arrays of both its ends, so taking it only at node1 lists it
      // once.
      if (c->node1() == node.get()) connections.push_back(c.get());
    }
  }
  std::sort(connections.begin(), connections.end());
  return connections;
}

void CheckPackages(VeinGlowView& view, Report& report, const std::vector<const VeinGlowConnection*>& connections) {
  const VeinGlowPackageSet& packages = VeinGlowViewTestAccess::packages(view);
  // Pointers only: a destination that has left the graph may be freed, so it is never looked into.
  std::vector<const VeinGlowNode*> live;
  // Condemned nodes are in the destroy list, so they do not count as live here.
  for (const auto& node : VeinGlowViewTestAccess::nodes(view)) live.push_back(node.get());
  std::sort(live.begin(), live.end());

  std::vector<const VeinGlowConnection*> carried;
  size_t index = 0;
  for (const auto& package : packages) {
    const VeinGlowConnection* c = package->curConnection();
    if (c != nullptr && !std::binary_search(connections.begin(), connections.end(), c)) {
      report.add("package " + std::to_string(index) + " is on a connection that is no longer in the graph");
    } else {
      if (c != nullptr) carried.push_back(c);
      const VeinGlowNode* destination = package->destination();
      // The last hop is let through: the destination may have been condemned while the package was
      // already on the connection into it.
      const bool arrivingThere = c != nullptr && package->curConnectionDestination() == destination;
      if (!arrivingThere && !std::binary_search(live.begin(), live.end(), destination)) {
        report.add("package " + std::to_string(index) +
                   " is bound for a node that is not live, and not on the connection leading into it");
      }
    }
    ++index;
  }
  std::sort(carried.begin(), carried.end());
  for (const VeinGlowConnection* c : connections) {
    auto [first, last] = std::equal_range(carried.begin(), carried.end(), c);
    // Carried has one entry per package: sorted as A, A, C it gives 2 for A, 1 for C and 0 for an
    // empty connection B, whose count must then be zero.
    const int32_t expected = static_cast<int32_t>(last - first);
    if (c->numPackages() != expected) {
      report.add(Id(c) + " counts " + std::to_string(c->numPackages()) + " packages but carries " +
                 std::to_string(expected));
    }
  }

  const std::shared_ptr<VeinGlowPackage>& death = VeinGlowViewTestAccess::packageOfDeath(view);
  if (death != nullptr) {
    if (!death->isPackageOfDeath()) report.add("the package of death is not marked as such");
    // Delivered means standing on neither a connection nor a node, the one state in which it may
    // be missing from the set.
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
