// labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "routing/RouteSearch.h"
#include "routing/RoutingSlots.h"
#include "routing/VeinGlowInternalInconsistency.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/ViewAccess.h"

namespace {

// Enough slots for the test thread and the concurrent searchers, fixed before any node exists.
const bool kFourSlots = VeinGlowNode::SetProcessorCountForTesting(4);

constexpr uint32_t kInfinity = 0xFFFFFFFFu;

class RouteSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gProcessorCount, 4) << kFourSlots;
    mView = VeinGlowView::initWithFrame(VGMakeRect(0, 0, 400, 300), false);
    ASSERT_NE(mView, nullptr);
    useCurves(1, 0);  // creating the view loaded the stored settings
    mSlot = NodeGetThreadID(&mView->network());
  }
  void TearDown() override {
    useCurves(1, 0);
    NodeThreadIDCleanup(&mView->network());
  }

  static void useCurves(int32_t weightCurve, int32_t lengthCurve) {
    VeinGlowConnection::setCurve(weightCurve, 0);
    VeinGlowConnection::setCurve(lengthCurve, 1);
  }

  VeinGlowNode* add(double x, double y) { return AddNodeAt(*mView, x, y); }
  VeinGlowConnection* between(const VeinGlowNode* a, const VeinGlowNode* b) { return ConnectionBetween(*mView, a, b); }
  VeinGlowConnection* search(VeinGlowNode* from, VeinGlowNode* to) { return mView->searchConnectionFrom(from, to); }
  // Condemns the live node, as node turnover would.
  void condemn(const VeinGlowNode* node) {
    const VeinGlowNodeList& live = mView->nodes();
    for (size_t k = 0; k < live.size(); ++k) {
      if (live[k].get() == node) return CondemnNodeForTesting(*mView, k);
    }
    FAIL() << "not a live node";
  }
  // The live nodes, then the condemned ones.
  std::vector<VeinGlowNode*> graphNodes() {
    std::vector<VeinGlowNode*> all;
    for (const auto& n : mView->nodes()) all.push_back(n.get());
    for (const auto& n : mView->destroyNodesList()) all.push_back(n.get());
    return all;
  }
  void clearGraph() { VeinGlowViewTestAccess::network(*mView).clear(); }
  void addWeight(VeinGlowConnection* c, int hops) {
    for (int k = 0; k < hops; ++k) change(c, &VeinGlowConnection::incrementWeight);
  }
  void change(VeinGlowConnection* c, void (VeinGlowConnection::*operation)()) {
    VeinGlowViewTestAccess::network(*mView).changeConnection(*c, operation);
  }

  // S, X and D on a line, 30000 apart, X condemned: under squared lengths the detour through X
  // is cheaper than the direct way even with the condemnation surcharge on both of its halves.
  struct Detour {
    VeinGlowNode* s;
    VeinGlowNode* x;
    VeinGlowNode* d;
  };
  Detour condemnedDetour() {
    useCurves(1, 2);
    const Detour detour{add(0, 0), add(30000, 0), add(60000, 0)};
    condemn(detour.x);
    EXPECT_LT(uint64_t{between(detour.s, detour.x)->cost()} + between(detour.x, detour.d)->cost(),
              between(detour.s, detour.d)->cost());
    return detour;
  }

  // What the searches from one source to several destinations give, in the order given.
  struct Given : RouteSearch::RouteSink {
    std::vector<size_t> order;
    std::vector<VeinGlowConnection*> hops;
    std::function<void()> onEach;  // what to record of the slots at each
    void routeFound(size_t k, VeinGlowConnection* firstHop) override {
      order.push_back(k);
      hops.push_back(firstHop);
      if (onEach) onEach();
    }
  };
  Given searchAll(VeinGlowNode* from, const std::vector<VeinGlowNode*>& to, std::function<void()> onEach = {}) {
    Given given;
    given.onEach = std::move(onEach);
    RouteSearch search(VeinGlowViewTestAccess::routingOptions(*mView));
    search.searchConnectionsFrom(mView->network(), from, to, given);
    return given;
  }

  std::shared_ptr<VeinGlowView> mView;
  int32_t mSlot = -1;
};

TEST_F(RouteSearchTest, TwoNodesAreJoinedByTheirConnection) {
  VeinGlowNode* a = add(0, 0);
  VeinGlowNode* b = add(100, 0);
  EXPECT_EQ(search(a, b), between(a, b));
  EXPECT_EQ(search(b, a), between(a, b));
}

// The observer seam hears of every search with the slot it used and the connection it gave.
TEST_F(RouteSearchTest, AnObserverHearsOfEverySearch) {
  struct Heard {
    const VeinGlowNetwork* network;
    VeinGlowNode* from;
    VeinGlowNode* to;
    int32_t slot;
    VeinGlowConnection* result;
    bool operator==(const Heard&) const = default;
  };
  static std::vector<Heard> heard;
  heard.clear();
  VeinGlowNode* a = add(0, 0);
  VeinGlowNode* b = add(100, 0);
  RoutingOptions& options = VeinGlowViewTestAccess::routingOptions(*mView);
  options.observer = [](const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to, int32_t slot,
                        VeinGlowConnection* result) { heard.push_back({&network, from, to, slot, result}); };
  search(b, a);
  {
    VGLogCapture log;
    search(a, a);  // no route: the observer hears of it all the same
  }
  options.observer = nullptr;
  search(a, b);
  const VeinGlowNetwork* network = &mView->network();
  const std::vector<Heard> expected{{network, b, a, mSlot, between(a, b)}, {network, a, a, mSlot, nullptr}};
  EXPECT_EQ(heard, expected);
}

TEST_F(RouteSearchTest, ACheaperDetourWins) {
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* x = add(50, 1);
  VeinGlowNode* d = add(100, 0);
  addWeight(between(s, x), 9);  // weight 10: each half costs 17, the direct way 101
  addWeight(between(x, d), 9);
  ASSERT_LT(between(s, x)->cost() + between(x, d)->cost(), between(s, d)->cost());
  EXPECT_EQ(search(s, d), between(s, x));
  EXPECT_EQ(d->slot(mSlot).prev, x);
  EXPECT_EQ(d->slot(mSlot).cost, between(s, x)->cost() + between(x, d)->cost());
}

TEST_F(RouteSearchTest, TheDirectConnectionWinsOverADetourOfEqualCost) {
  useCurves(0, 0);  // cost = ceil(length / weight) + 1
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* x = add(40, 0);
  VeinGlowNode* d = add(100, 0);
  addWeight(between(s, x), 1);  // 21
  addWeight(between(x, d), 1);  // 31
  addWeight(between(s, d), 1);
  change(between(s, d), &VeinGlowConnection::decrementWeight);  // weight 1.99: 52
  ASSERT_EQ(between(s, x)->cost() + between(x, d)->cost(), 52u);
  ASSERT_EQ(between(s, d)->cost(), 52u);
  EXPECT_EQ(search(s, d), between(s, d));
  EXPECT_EQ(d->slot(mSlot).prev, s);
}

// Costs are 32-bit and their sums wrap round: a settled cost just short of 2^32 plus a short cost
// comes out small, and takes the way into the destination, in the wide sweep as in the plain loop.
TEST_F(RouteSearchTest, ASumThatWrapsRoundIsTakenAsItsLow32Bits) {
  useCurves(1, 0);  // weight 1 costs ceil(length) + 1
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* a = add(4294966784.0, 0);  // 0xFFFFFE00 away, a float exactly
  VeinGlowNode* d = add(4294967040.0, 600);  // further still, and 652 from a
  const uint32_t viaA = between(s, a)->cost() + between(a, d)->cost();
  ASSERT_GE(between(s, a)->cost(), 0xFFFF8000u);
  ASSERT_LT(between(a, d)->cost(), 0x7FFFu);  // a cost the row holds short
  ASSERT_LT(between(s, a)->cost(), between(s, d)->cost());
  ASSERT_LT(viaA, between(s, d)->cost());  // only because the sum wrapped round
  search(s, d);  // fills the rows from the connections: the searches below read the rows
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "the plain loop" : "the wide sweep");
    VeinGlowViewTestAccess::routingOptions(*mView).plainRelaxation = plain;
    EXPECT_EQ(search(s, d), between(s, a));
    EXPECT_EQ(d->slot(mSlot).prev, a);
    EXPECT_EQ(d->slot(mSlot).cost, viaA);
  }
}

// Two detours of equal cost: the node at the higher address comes out of the queue first, so its
// offer reaches the destination first and the other's equal offer changes nothing. The order in
// which the source relaxes its connections must not matter, so the two detours are also born in
// the other order, which reverses their places in the source's array.
TEST_F(RouteSearchTest, OfEqualDetoursTheOneThroughTheHigherAddressWins) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    clearGraph();
    useCurves(0, 0);  // cost = ceil(length / weight) + 1
    VeinGlowNode* s = add(0, 0);
    VeinGlowNode* p = reversed ? nullptr : add(50, 10);
    VeinGlowNode* q = add(50, -10);
    if (reversed) p = add(50, 10);
    VeinGlowNode* d = add(100, 0);
    for (const VeinGlowNode* via : {p, q}) {
      addWeight(between(s, via), 1);  // 27 each
      addWeight(between(via, d), 1);
    }
    ASSERT_EQ(between(s, p)->cost() + between(p, d)->cost(), 54u);
    ASSERT_EQ(between(s, q)->cost() + between(q, d)->cost(), 54u);
    ASSERT_EQ(between(s, d)->cost(), 101u);
    VeinGlowNode* higher = reinterpret_cast<uintptr_t>(p) > reinterpret_cast<uintptr_t>(q) ? p : q;
    EXPECT_EQ(search(s, d), between(s, higher));
    EXPECT_EQ(d->slot(mSlot).prev, higher);
    EXPECT_EQ(d->slot(mSlot).cost, 54u);
  }
}

// Nodes dearer than the destination are not settled: a node whose cheapest way runs through one
// of them keeps the cost offered by the settled nodes.
TEST_F(RouteSearchTest, TheSearchStopsOnceTheDestinationIsSettled) {
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* d = add(10, 0);
  VeinGlowNode* y = add(100, 0);
  VeinGlowNode* z = add(200, 0);
  addWeight(between(y, z), 10000);  // y-z costs 2: the way to z through y costs 103, directly 201
  EXPECT_EQ(search(s, d), between(s, d));
  EXPECT_EQ(y->slot(mSlot).cost, 101u);
  EXPECT_EQ(z->slot(mSlot).cost, 201u);
  EXPECT_EQ(search(s, z), between(s, y));
  EXPECT_EQ(z->slot(mSlot).cost, 103u);
}

// The searches from one source settle the same nodes in the same order: one search, continued,
// gives each destination as it settles, nearest first, and the slots as the search to it alone
// leaves them.
TEST_F(RouteSearchTest, OneSearchGivesEveryDestinationOfItsSourceAsItSettles) {
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* near = add(10, 0);
  VeinGlowNode* y = add(100, 0);
  VeinGlowNode* far = add(200, 0);
  addWeight(between(y, far), 10000);  // the way to far through y costs 103, directly 201
  std::vector<uint32_t> farCosts;
  const Given given = searchAll(s, {far, near, far}, [&] { farCosts.push_back(far->slot(mSlot).cost); });
  EXPECT_EQ(given.order, (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(given.hops, (std::vector<VeinGlowConnection*>{between(s, near), between(s, y), between(s, y)}));
  // When near is given, far has been reached directly and not yet through y, as in the search
  // that stops at near.
  EXPECT_EQ(farCosts, (std::vector<uint32_t>{201, 103, 103}));
}

// A condemned node that one search settles holds a way in in its slot afterwards, which the next
// search does not beat and so does not take: the search cannot go on past it to the next
// destination, and starts afresh.
TEST_F(RouteSearchTest, ASearchThatSettledACondemnedNodeStartsAfreshForTheNextDestination) {
  const auto [s, x, d] = condemnedDetour();
  x->slot(mSlot).cost = kInfinity;
  const Given given = searchAll(s, {x, d});
  EXPECT_EQ(given.order, (std::vector<size_t>{0, 1}));
  // The search to d alone, after the one to x, finds x's slot at the cost of the direct way.
  EXPECT_EQ(given.hops, (std::vector<VeinGlowConnection*>{between(s, x), between(s, d)}));
  x->slot(mSlot).cost = kInfinity;
  EXPECT_EQ(search(s, x), between(s, x));
  EXPECT_EQ(search(s, d), between(s, d));
}

TEST_F(RouteSearchTest, ACondemnedSourceIsSearchedFromCostZero) {
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* a = add(50, 50);
  VeinGlowNode* d = add(100, 0);
  condemn(s);
  s->slot(mSlot).cost = 12345;  // left over: the search must start from 0 anyway
  VeinGlowConnection* hop = search(s, d);
  EXPECT_EQ(hop, between(s, d));
  EXPECT_EQ(s->slot(mSlot).cost, 0u);
  EXPECT_EQ(d->slot(mSlot).cost, 101u + 16777215u);
  (void)a;
}

// A condemned node keeps the cost its slot was left with; it becomes a stepping stone only when
// a relaxation beats that cost.
TEST_F(RouteSearchTest, ACondemnedNodeIsUsedOnlyWhenItsLeftOverCostIsBeaten) {
  struct Case {
    uint32_t leftOverCost;
    bool viaX;
  };
  for (const Case& c : {Case{0, false}, Case{1000, false}, Case{kInfinity, true}}) {
    SCOPED_TRACE(c.leftOverCost);
    clearGraph();
    const auto [s, x, d] = condemnedDetour();
    x->slot(mSlot).cost = c.leftOverCost;
    EXPECT_EQ(search(s, d), c.viaX ? between(s, x) : between(s, d));
  }
}

// A condemned destination that no way beats keeps its left-over cost and gets no queue entry:
// every node still settles, as if there were no destination, and the route is read from the
// left-over predecessor.
TEST_F(RouteSearchTest, ACondemnedDestinationWhoseLeftOverIsNeverBeatenLetsEveryNodeSettle) {
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* a = add(100, 0);
  VeinGlowNode* b = add(200, 0);
  VeinGlowNode* d = add(300, 0);
  addWeight(between(s, a), 3);  // costs 51
  addWeight(between(a, b), 3);
  condemn(d);
  d->slot(mSlot) = VeinGlowNodePerThread{5, s->id(), s};
  EXPECT_EQ(search(s, d), between(s, d));
  EXPECT_EQ(d->slot(mSlot).cost, 5u);
  EXPECT_EQ(b->slot(mSlot).cost, 102u);  // through a, settled although dearer than 5
  EXPECT_EQ(b->slot(mSlot).prev, a);
}

TEST_F(RouteSearchTest, SourceEqualToDestinationGivesNoneAfterTheMessage) {
  VeinGlowNode* a = add(1, 2);
  VeinGlowNode* b = add(3.5, 4);
  VGLogCapture log;
  EXPECT_EQ(search(a, a), nullptr);
  const std::vector<std::string> expected{"-[VeinGlowView searchConnectionFrom:to:]: execution should never reach here, destination " +
                                          a->description() + "  nodes (" + a->description() + ", " + b->description() + ")"};
  EXPECT_EQ(log.lines(), expected);
}

// A package left unrouted on a node that has left the network since (its source, which it keeps
// alive): the search from there reaches nothing, so the walk back from the unreached destination
// finds no predecessor.
class RouteSearchDeathTest : public RouteSearchTest {};

TEST_F(RouteSearchDeathTest, AMissingPredecessorIsAnInconsistencyThatEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VeinGlowNode* s = add(0, 0);
  VeinGlowNode* d = add(100, 0);
  add(200, 0);
  add(300, 0);
  const std::shared_ptr<VeinGlowPackage> stranded = PlacePackage(*mView, s, d);
  condemn(s);
  mView->scanNodeDestroyList();
  ASSERT_EQ(mView->nodeConnectionDict().count(s), 0u);
  ASSERT_EQ(d->slot(mSlot).prev, nullptr);
  {
    VGLogCapture log;
    try {
      search(s, d);
      ADD_FAILURE() << "no exception";
    } catch (const VeinGlowInternalInconsistency& e) {
      EXPECT_STREQ(e.what(), "-[VeinGlowView searchConnectionFrom:to:]: prev == NULL!");
    }
    // The system log has the message too, not only the runtime's words on standard error.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"-[VeinGlowView searchConnectionFrom:to:]: prev == NULL!"});
  }
  // Uncaught, as on a routing worker, it ends the process.
  EXPECT_DEATH([&]() noexcept { search(s, d); }(), "prev == NULL!");
}

TEST_F(RouteSearchTest, PrintNodesListsEveryLiveNodesSlot) {
  VeinGlowNode* a = add(0, 0);
  VeinGlowNode* b = add(10, 0);
  VeinGlowNode* gone = add(20, 0);
  VeinGlowNode* c = add(30, 0);
  EXPECT_EQ(mView->printNodes(), a->description() + " cost:0 prev:(null)\n" + b->description() +
                                     " cost:0 prev:(null)\n" + gone->description() + " cost:0 prev:(null)\n" +
                                     c->description() + " cost:0 prev:(null)\n");
  ASSERT_EQ(search(a, c), between(a, c));
  // A prev that pointed to a node which has left the graph is not followed.
  c->slot(mSlot).prev = gone;
  c->slot(mSlot).prevID = gone->id();
  const uint32_t goneID = gone->id();
  condemn(gone);
  mView->scanNodeDestroyList();  // frees the node
  EXPECT_EQ(mView->printNodes(), a->description() + " cost:0 prev:(null)\n" + b->description() + " cost:11 prev:" +
                                     a->description() + "\n" + c->description() + " cost:31 prev:(removed)\n");
  // The freed block may be handed to a newer node (the pool reuses blocks; sanitized builds do
  // not, so the slot is also pointed at a live node under the removed one's id): still removed.
  VeinGlowNode* reborn = add(40, 0);
  for (VeinGlowNode* holder : {reborn, b}) {
    c->slot(mSlot).prev = holder;
    c->slot(mSlot).prevID = goneID;
    EXPECT_NE(mView->printNodes().find(c->description() + " cost:31 prev:(removed)\n"), std::string::npos)
        << holder->description();
  }
}

// Least-cost distances by a plain O(n^2) Dijkstra over all nodes of the graph, with the rules for
// condemned nodes: they start from the cost left in their slot and take part only once an offer
// beats it. Also tells which nodes the search could reach (the only ones a route may use).
struct Reference {
  std::vector<uint64_t> dist;
  std::vector<bool> reached;
};

class RouteSearchPropertyTest : public RouteSearchTest {
 protected:
  // A graph drawn from `rng` in place of the view's: random curves, 2 to maxNodes + 1 nodes in a
  // square of one of `spans`, now and then one condemned (one in condemnOdds, so that later nodes
  // are born with will-remove connections), random weights, and condemned slots that hold what
  // earlier searches might have left there. The live nodes, then the condemned ones.
  std::vector<VeinGlowNode*> randomGraph(std::mt19937& rng, uint32_t maxNodes, const std::vector<double>& spans,
                                         uint32_t condemnOdds) {
    clearGraph();
    useCurves(static_cast<int32_t>(rng() % 6), static_cast<int32_t>(rng() % 5));
    const uint32_t n = 2 + rng() % maxNodes;
    const double span = spans[rng() % spans.size()];
    for (uint32_t k = 0; k < n; ++k) {
      add(std::uniform_real_distribution<double>(0, span)(rng), std::uniform_real_distribution<double>(0, span)(rng));
      if (mView->nodes().size() > 2 && rng() % condemnOdds == 0) {
        CondemnNodeForTesting(*mView, rng() % mView->nodes().size());
      }
    }
    std::vector<VeinGlowNode*> all = graphNodes();
    for (size_t i = 0; i < all.size(); ++i) {
      for (size_t j = i + 1; j < all.size(); ++j) {
        if (rng() % 3 == 0) addWeight(between(all[i], all[j]), static_cast<int>(rng() % 26));
      }
    }
    for (const auto& node : mView->destroyNodesList()) {
      const uint32_t choices[] = {0, kInfinity, static_cast<uint32_t>(rng() % 200), static_cast<uint32_t>(rng())};
      node->slot(mSlot).cost = choices[rng() % 4];
      node->slot(mSlot).prev = (rng() % 2 == 0) ? nullptr : all[rng() % all.size()];
    }
    return all;
  }

  uint64_t edge(VeinGlowNode* a, VeinGlowNode* b) { return between(a, b)->cost(); }

  Reference dijkstra(const std::vector<VeinGlowNode*>& all, size_t source, const std::vector<uint64_t>& start) {
    const size_t n = all.size();
    Reference r{start, std::vector<bool>(n, false)};
    std::vector<bool> settled(n, false);
    r.dist[source] = 0;
    r.reached[source] = true;
    for (;;) {
      size_t best = n;
      for (size_t v = 0; v < n; ++v) {
        if (r.reached[v] && !settled[v] && (best == n || r.dist[v] < r.dist[best])) best = v;
      }
      if (best == n) return r;
      settled[best] = true;
      for (size_t u = 0; u < n; ++u) {
        if (u == best) continue;
        const uint64_t t = r.dist[best] + edge(all[best], all[u]);
        if (t < r.dist[u]) {
          r.dist[u] = t;
          r.reached[u] = true;
        }
      }
    }
  }

  // Shortest distance from a to b through reached nodes only (Floyd-Warshall).
  uint64_t distanceWithin(const std::vector<VeinGlowNode*>& all, const std::vector<bool>& usable, size_t a, size_t b) {
    const size_t n = all.size();
    const uint64_t inf = std::numeric_limits<uint64_t>::max() / 4;
    std::vector<std::vector<uint64_t>> d(n, std::vector<uint64_t>(n, inf));
    for (size_t i = 0; i < n; ++i) {
      if (!usable[i]) continue;
      d[i][i] = 0;
      for (size_t j = 0; j < n; ++j) {
        if (j != i && usable[j]) d[i][j] = edge(all[i], all[j]);
      }
    }
    for (size_t k = 0; k < n; ++k)
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
    return d[a][b];
  }
};

TEST_F(RouteSearchPropertyTest, TheFirstHopLiesOnALeastCostRoute) {

  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    // Every other graph is searched with the plain relaxation loop, which machines without the
    // wider instructions run.
    VeinGlowViewTestAccess::routingOptions(*mView).plainRelaxation = seed % 2 == 0;
    std::mt19937 rng(seed);
    // Small spans make equal costs common.
    std::vector<VeinGlowNode*> all = randomGraph(rng, 59, {400.0, 60.0}, 6);

    for (int trial = 0; trial < 4; ++trial) {
      if (trial >= 2 && all.size() > 1) {
        // Traffic between searches: a changed cost must reach the next search, whatever the
        // searches before it kept of the old one.
        for (int h = 0; h < 3; ++h) {
          const size_t a = rng() % all.size();
          const size_t b = (a + 1 + rng() % (all.size() - 1)) % all.size();
          addWeight(between(all[a], all[b]), 1 + static_cast<int>(rng() % 25));
        }
      }
      const size_t live = mView->nodes().size();
      const size_t dIndex = rng() % live;  // the destination is live
      size_t sIndex = rng() % all.size();
      if (sIndex == dIndex) sIndex = (sIndex + 1) % all.size();
      VeinGlowNode* s = all[sIndex];
      VeinGlowNode* d = all[dIndex];

      std::vector<uint64_t> start(all.size());
      for (size_t v = 0; v < all.size(); ++v) start[v] = v < live ? ~uint64_t{0} : all[v]->slot(mSlot).cost;

      // The search runs before the reference: in the first trial it fills every cost cache
      // itself, in later ones it reads them or the copies it made of them.
      VeinGlowConnection* hop = search(s, d);
      Reference ref = dijkstra(all, sIndex, start);

      ASSERT_NE(hop, nullptr) << "n " << all.size() << " trial " << trial;
      ASSERT_TRUE(hop->containsNode(s));
      VeinGlowNode* f = hop->otherNodeFor(s);
      const size_t fIndex = std::find(all.begin(), all.end(), f) - all.begin();
      ASSERT_TRUE(ref.reached[fIndex]);
      ASSERT_EQ(edge(s, f) + distanceWithin(all, ref.reached, fIndex, dIndex), ref.dist[dIndex])
          << "n " << all.size() << " trial " << trial;
      ASSERT_EQ(d->slot(mSlot).cost, ref.dist[dIndex]);
    }
  }
}

// The searches from one source to many destinations, one search continued where it can, give
// what the searches to each alone give one after another in the same order: the same first hops,
// the same slots of live and condemned nodes after each, on graphs with condemned nodes whose
// slots hold left-overs, with both relaxation loops.
TEST_F(RouteSearchPropertyTest, SearchesFromOneSourceGiveWhatEachSearchAloneGives) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(seed);
    VeinGlowViewTestAccess::routingOptions(*mView).plainRelaxation = seed % 2 == 0;
    std::mt19937 rng(seed);
    // Wide spans under steep curves make ways through condemned nodes, surcharge and all, worth
    // taking.
    std::vector<VeinGlowNode*> all = randomGraph(rng, 40, {40000.0, 400.0, 60.0}, 4);
    const auto slots = [&] {
      std::vector<VeinGlowNodePerThread> held;
      for (VeinGlowNode* node : all) held.push_back(node->slot(mSlot));
      return held;
    };
    const auto printed = [&] {
      std::string text = mView->printNodes();
      for (const auto& node : mView->destroyNodesList()) {
        const VeinGlowNodePerThread& slot = node->slot(mSlot);
        text += node->description() + " " + std::to_string(slot.cost) + " " + std::to_string(slot.prevID) + "\n";
      }
      return text;
    };

    for (int trial = 0; trial < 3; ++trial) {
      VeinGlowNode* from = all[rng() % all.size()];
      std::vector<VeinGlowNode*> to;
      const size_t count = 1 + rng() % 8;
      // Live destinations, and now and then a condemned one whose left-over no way may beat: its
      // route is then read from the slot's way in, which leads straight back to the source.
      const size_t live = mView->nodes().size();
      while (to.size() < count) {
        VeinGlowNode* d = all[rng() % (rng() % 4 == 0 ? all.size() : live)];
        if (d == from) continue;
        if (d->slot(mSlot).prev != from && std::find(all.begin() + live, all.end(), d) != all.end()) {
          d->slot(mSlot) = VeinGlowNodePerThread{static_cast<uint32_t>(rng() % 3), from->id(), from};
        }
        to.push_back(d);
      }
      const std::vector<VeinGlowNodePerThread> before = slots();
      std::vector<std::string> together;
      const Given given = searchAll(from, to, [&] { together.push_back(printed()); });
      ASSERT_EQ(given.order.size(), to.size());

      for (size_t k = 0; k < all.size(); ++k) all[k]->slot(mSlot) = before[k];
      for (size_t g = 0; g < given.order.size(); ++g) {
        ASSERT_EQ(search(from, to[given.order[g]]), given.hops[g]) << "trial " << trial << ", destination " << g;
        ASSERT_EQ(printed(), together[g]) << "trial " << trial << ", destination " << g;
      }
    }
  }
}

// Several threads searching one graph at once find what one thread finds alone, each writing only
// its own slots and filling the shared cost caches.
TEST_F(RouteSearchTest, ConcurrentSearchesAgreeWithOneThread) {
  std::mt19937 rng(99);
  for (int k = 0; k < 40; ++k) {
    add(std::uniform_real_distribution<double>(0, 80)(rng), std::uniform_real_distribution<double>(0, 80)(rng));
    if (k % 9 == 8) CondemnNodeForTesting(*mView, rng() % mView->nodes().size());
  }
  const std::vector<VeinGlowNode*> all = graphNodes();
  std::vector<std::pair<VeinGlowNode*, VeinGlowNode*>> pairs;
  for (VeinGlowNode* s : all) {
    for (const auto& d : mView->nodes()) {
      if (s != d.get()) pairs.emplace_back(s, d.get());
    }
  }
  auto emptyCaches = [&] {
    // As when another view loads other curves: every cost, and every node's copies of them, is
    // forgotten before the next pass.
    useCurves(0, 1);
    useCurves(1, 0);
    mView->forgetCostsOfOtherCurves();
  };
  auto runAll = [&](size_t rotate, std::vector<VeinGlowConnection*>& out) {
    out.assign(pairs.size(), nullptr);
    for (size_t k = 0; k < pairs.size(); ++k) {
      const size_t p = (k + rotate) % pairs.size();
      out[p] = mView->searchConnectionFrom(pairs[p].first, pairs[p].second);
    }
  };

  NodeThreadIDCleanup(&mView->network());
  emptyCaches();
  std::vector<VeinGlowConnection*> alone;
  std::thread([&] { runAll(0, alone); }).join();
  NodeThreadIDCleanup(&mView->network());

  emptyCaches();
  std::vector<std::vector<VeinGlowConnection*>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back([&, t] { runAll(t * pairs.size() / 4, results[t]); });
  for (auto& t : threads) t.join();
  for (size_t t = 0; t < 4; ++t) EXPECT_EQ(results[t], alone) << "thread " << t;
  EXPECT_TRUE(std::find(alone.begin(), alone.end(), nullptr) == alone.end());
}

}  // namespace
