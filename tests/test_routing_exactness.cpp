// labels: tsan
// A seeded network with turnover, the package of death and several workers, run for thousands of
// ticks, checked against the plain algorithms written out here: every route search is replayed on
// the graph it saw, with a binary heap of its own, shadow routing slots for each thread and costs
// computed from the stored weights; the search's first hop and the slots it leaves (as printNodes
// shows them) must be the replay's. Around every decay each weight must be the plain decay of what
// it was, and each cost cache either empty or the plain cost. The curves change midway, as a second
// view loading other settings would change them, and the checks go on. Whatever the search and the
// tick keep between ticks to go faster must give exactly these results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "module/VeinGlowView.h"
#include "routing/RouteSearch.h"
#include "support/Scenario.h"
#include "support/ViewAccess.h"

namespace {

using Access = VeinGlowViewTestAccess;

constexpr uint32_t kInfinity = 0xFFFFFFFFu;
constexpr uint32_t kNoNode = 0xFFFFFFFFu;
constexpr int32_t kWorkers = 4;
// The sanitized builds run the same checks on a smaller network over fewer ticks.
#ifdef VEINGLOW_SANITIZED
constexpr int32_t kNodes = 80;
constexpr uint32_t kTicks = 1500;
#else
constexpr int32_t kNodes = 200;
constexpr uint32_t kTicks = 3000;
#endif
constexpr uint64_t kPrintEvery = 8;
// Four slots per node on any machine, fixed before any node exists.
const bool kFourSlots = VeinGlowNode::SetProcessorCountForTesting(kWorkers);

// ---- Costs, from the stored weight, the ends' positions and the curves ----

struct Curves {
  int32_t weight;
  int32_t length;
};

float PlainLength(VGPoint a, VGPoint b, int32_t curve) {
  const float dx = static_cast<float>(a.x - b.x);
  const float dy = static_cast<float>(a.y - b.y);
  const float s = dx * dx + dy * dy;
  switch (curve) {
    case 0:
      return std::sqrt(s);
    case 1:
      return static_cast<float>(std::pow(static_cast<double>(s), 0.25) * 5.0);
    case 2:
      return s / 25.0f;
    case 3: {
      const double v = std::exp(static_cast<double>(std::sqrt(s) / 10.0f)) / 3.0;
      return !(v < 1000000.0) ? 1000000.0f : static_cast<float>(v);
    }
    case 4: {
      const double v = (std::log(static_cast<double>(s)) * 0.5 + 1.0) * 25.0;
      return 1.0 > v ? 1.0f : static_cast<float>(v);
    }
  }
  ADD_FAILURE() << "length curve " << curve;
  return 0;
}

double PlainWeight(double w, int32_t curve) {
  switch (curve) {
    case 0:
      return w;
    case 1:
      return std::sqrt(w);
    case 2:
      return w * w;
    case 3: {
      const double v = std::exp(w / 3.0);
      return !(v < 1000000.0) ? 1000000.0 : v;
    }
    case 4:
      return std::log(w) + 1.0;
    case 5: {
      const float a = static_cast<float>(w / 3.0 - 2.0);
      const float t = a * a * -0.5f + a;
      const double v = std::exp(static_cast<double>(t)) * 25.0;
      return !(v >= 0.01) ? 0.01 : v;
    }
  }
  ADD_FAILURE() << "weight curve " << curve;
  return 1;
}

// ceil(length / weight) + 1 from the shaped length and weight, plus 16777215 for a connection
// of a condemned node.
uint32_t PlainCost(float length, double weight, bool willRemove) {
  const double c = std::ceil(static_cast<double>(length) / weight) + 1.0;
  uint32_t cost = static_cast<uint32_t>(static_cast<uint64_t>(c));
  if (willRemove) cost += 16777215u;
  return cost;
}

uint32_t PlainCost(const VeinGlowConnection& c, Curves curves) {
  return PlainCost(PlainLength(c.node1()->pos(), c.node2()->pos(), curves.length),
                   PlainWeight(c.storedWeight(), curves.weight), c.willRemove());
}

// ---- The ordered queue: a binary heap of (node, value), smallest value first, ties to the node
// at the higher address; heapified at the first pop ----

struct HeapEntry {
  VeinGlowNode* object;
  uint32_t value;
};

bool NodeLessThan(const HeapEntry& a, const HeapEntry& b) {
  if (a.value != b.value) return a.value > b.value;
  return reinterpret_cast<uintptr_t>(a.object) < reinterpret_cast<uintptr_t>(b.object);
}

class PlainHeap {
 public:
  void clear() {
    mEntries.clear();
    mHeapified = false;
  }
  size_t count() const { return mEntries.size(); }

  void add(VeinGlowNode* object, uint32_t value) {
    mEntries.push_back({object, value});
    if (!mHeapified) return;
    const HeapEntry entry = mEntries.back();
    size_t h = mEntries.size() - 1;
    while (h > 0 && NodeLessThan(mEntries[(h - 1) / 2], entry)) {
      mEntries[h] = mEntries[(h - 1) / 2];
      h = (h - 1) / 2;
    }
    mEntries[h] = entry;
  }

  VeinGlowNode* pop() {
    if (!mHeapified) buildheap();
    const size_t last = mEntries.size() - 1;
    const HeapEntry pending = mEntries[last];
    mEntries[last] = mEntries[0];
    siftDown(0, last, pending);
    VeinGlowNode* object = mEntries[last].object;
    mEntries.pop_back();
    return object;
  }

 private:
  void buildheap() {
    const size_t n = mEntries.size();
    if (n >= 2) {
      for (size_t i = (n - 2) / 2 + 1; i-- > 0;) siftDown(i, n, mEntries[i]);
    }
    mHeapified = true;
  }

  // The hole descends to a leaf along the preferred child (the right one when both are
  // equivalent), then the pending entry rises from there.
  void siftDown(size_t h, size_t n, HeapEntry v) {
    const size_t top = h;
    size_t c = 2 * h + 2;
    while (c < n) {
      if (NodeLessThan(mEntries[c], mEntries[c - 1])) c = c - 1;
      mEntries[h] = mEntries[c];
      h = c;
      c = 2 * c + 2;
    }
    if (c == n) {
      mEntries[h] = mEntries[c - 1];
      h = c - 1;
    }
    while (h > top && NodeLessThan(mEntries[(h - 1) / 2], v)) {
      mEntries[h] = mEntries[(h - 1) / 2];
      h = (h - 1) / 2;
    }
    mEntries[h] = v;
  }

  std::vector<HeapEntry> mEntries;
  bool mHeapified = false;
};

// ---- The graph as one routing pass sees it, indexed by node id (never reused) ----

struct Link {
  float length;  // shaped, under the length curve in force
  VeinGlowConnection* connection;
};
// What a relaxation reads, priced for each pass.
struct Edge {
  uint32_t other;  // id of the other end
  uint32_t cost;
};

struct PassGraph {
  std::vector<VeinGlowNode*> nodeById;          // nodes with an entry in the map; others none
  std::vector<std::vector<Link>> linksById;     // each node's array, in its order
  std::vector<std::vector<Edge>> edgesById;     // the same, as the relaxations read them
  std::unordered_map<const VeinGlowNode*, uint32_t> idByNode;
  std::vector<std::string> descriptionById;
  std::vector<uint32_t> keyIds;                 // the map's keys, sorted: tells when to rebuild
  int32_t lengthCurve = -1;
};

// A routing slot as the thread's searches leave it; a node no search of the thread touched reads
// cost 0 and no prev.
struct ShadowSlot {
  uint32_t cost = 0;
  uint32_t prevId = kNoNode;
  VeinGlowNode* prev = nullptr;
};

struct ShadowThread {
  std::vector<ShadowSlot> slots;  // by node id
  std::vector<uint32_t> settledIn;  // by node id: the number of the search that settled it
  uint32_t searchNumber = 0;
  PlainHeap heap;
  uint64_t searches = 0;
};

class ExactnessChecker {
 public:
  explicit ExactnessChecker(VeinGlowView& view) : mView(view) {}

  // Main thread, before the traffic step: the map's arrays stay as they are until the pass ends.
  void beforeTraffic(Curves curves, uint32_t tick) {
    mCurves = curves;
    mTick = tick;
    std::vector<uint32_t> keys;
    for (const auto& [node, links] : mView.nodeConnectionDict()) keys.push_back(node->id());
    std::sort(keys.begin(), keys.end());
    if (keys != mGraph.keyIds || curves.length != mGraph.lengthCurve) rebuild(std::move(keys), curves.length);
    mCostsFilled = false;
  }

  // Called on the searching thread, for each search of the pass.
  void observe(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to, int32_t slot,
               VeinGlowConnection* result) {
    if (&network != &mView.network()) return;
    if (slot < 0 || slot >= kWorkers) return fail("search on slot " + std::to_string(slot));
    {
      // The first search of the pass prices every connection; the graph is frozen until its end.
      std::lock_guard<std::mutex> lock(mMutex);
      if (!mCostsFilled) fillCosts();
    }
    ShadowThread& shadow = mShadows[static_cast<size_t>(slot)];
    ++shadow.searches;
    VeinGlowConnection* expected = replay(shadow, from, to);
    if (result != expected) {
      return fail("tick " + std::to_string(mTick) + ": search " + Describe(from) + " to " + Describe(to) +
                  " on slot " + std::to_string(slot) + " gave " + Describe(result) + ", the plain search " +
                  Describe(expected));
    }
    // Printing every node takes longer than the search itself: every few searches of a thread
    // are enough, since what a search leaves wrong in the slots stays there.
    if (shadow.searches % kPrintEvery != 0) return;
    const std::string printed = RouteSearch::printNodes(network);
    const std::string plain = printShadow(shadow);
    if (printed != plain) {
      fail("tick " + std::to_string(mTick) + ": after the search " + Describe(from) + " to " + Describe(to) +
           " on slot " + std::to_string(slot) + " the slots read\n" + FirstDifference(printed, plain));
    }
    // printNodes leaves out the condemned nodes, whose slots keep what this thread's searches
    // left there. Routes through them cost the condemnation surcharge twice, so the left-overs
    // seldom change a route: they are compared one by one.
    for (const auto& node : Access::destroyNodes(mView)) {
      const VeinGlowNodePerThread& real = node->slot(slot);
      const ShadowSlot& plainSlot = shadow.slots[node->id()];
      if (real.cost != plainSlot.cost || real.prev != plainSlot.prev) {
        return fail("tick " + std::to_string(mTick) + ": after the search " + Describe(from) + " to " +
                    Describe(to) + " on slot " + std::to_string(slot) + " condemned " + Describe(node.get()) +
                    " holds cost " + std::to_string(real.cost) + ", the plain search leaves " +
                    std::to_string(plainSlot.cost) + (real.prev != plainSlot.prev ? " and another prev" : ""));
      }
    }
  }

  // Main thread, around the decay.
  void beforeDecay() {
    if (!Access::destroyNodes(mView).empty()) ++mTicksWithCondemnedNodes;
    mBeforeDecay.clear();
    std::unordered_set<const VeinGlowNode*> live;
    for (const auto& node : Access::nodes(mView)) live.insert(node.get());
    for (const auto& [node, links] : mView.nodeConnectionDict()) {
      for (const auto& c : links) {
        if (c->node1() == node.get()) mBeforeDecay.push_back({c.get(), c->storedWeight(), live.count(node.get()) != 0});
      }
    }
  }
  // A cache that holds a cost of other curves, weights or flags must read as not computed, so
  // that whatever reads it next, search or tick, computes the cost afresh.
  void afterDecay() {
    mWeightsChecked += mBeforeDecay.size();
    for (const Weighed& w : mBeforeDecay) {
      const double expected = w.decays ? (w.weight - 1.0) * 0.99 + 1.0 : w.weight;
      const double now = w.connection->storedWeight();
      if (now != expected) {
        char text[160];
        std::snprintf(text, sizeof text, "weight %a (older end %s) became %a, the plain decay gives %a", w.weight,
                      w.decays ? "live" : "condemned", now, expected);
        fail("tick " + std::to_string(mTick) + ": " + Describe(w.connection) + " " + text);
      }
      const uint32_t cached = w.connection->cachedCost();
      if (cached == kInfinity) continue;
      const uint32_t plain = PlainCost(*w.connection, mCurves);
      if (cached != plain) {
        fail("tick " + std::to_string(mTick) + ": " + Describe(w.connection) + " caches cost " +
             std::to_string(cached) + ", the plain cost is " + std::to_string(plain));
      }
    }
  }

  std::vector<std::string> failures() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailures;
  }
  size_t failureCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailureCount;
  }
  uint64_t searches() const {
    uint64_t total = 0;
    for (const ShadowThread& s : mShadows) total += s.searches;
    return total;
  }
  size_t weightsChecked() const { return mWeightsChecked; }
  uint32_t ticksWithCondemnedNodes() const { return mTicksWithCondemnedNodes; }

 private:
  struct Weighed {
    VeinGlowConnection* connection;
    double weight;
    bool decays;  // its older end is live
  };

  static std::string Describe(const VeinGlowNode* n) { return n == nullptr ? "none" : n->description(); }
  static std::string Describe(const VeinGlowConnection* c) {
    if (c == nullptr) return "none";
    // Appended piece by piece: GCC 12's Release build reads the chain of + as an overlapping copy
    // (-Werror=restrict, a known false alarm) and refuses to build.
    std::string text = "(";
    text += Describe(c->node1());
    text += ", ";
    text += Describe(c->node2());
    return text + ")";
  }
  static std::string FirstDifference(const std::string& printed, const std::string& plain) {
    size_t at = 0;
    while (at < printed.size() && at < plain.size() && printed[at] == plain[at]) ++at;
    const size_t line = printed.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return "  " + printed.substr(from, printed.find('\n', from) - from) + "\nwhere the plain search leaves\n  " +
           plain.substr(from, plain.find('\n', from) - from);
  }

  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFailureCount;
    if (mFailures.size() < 10) mFailures.push_back(what);
  }

  void rebuild(std::vector<uint32_t> keys, int32_t lengthCurve) {
    const auto& dict = mView.nodeConnectionDict();
    const uint32_t size = keys.empty() ? 0 : keys.back() + 1;
    mGraph.nodeById.assign(size, nullptr);
    mGraph.descriptionById.assign(size, std::string());
    mGraph.idByNode.clear();
    mGraph.linksById.resize(size);
    mGraph.edgesById.resize(size);
    for (auto& links : mGraph.linksById) links.clear();
    for (auto& edges : mGraph.edgesById) edges.clear();
    for (const auto& [node, links] : dict) {
      mGraph.nodeById[node->id()] = node.get();
      mGraph.descriptionById[node->id()] = node->description();
      mGraph.idByNode[node.get()] = node->id();
      std::vector<Link>& out = mGraph.linksById[node->id()];
      std::vector<Edge>& edges = mGraph.edgesById[node->id()];
      out.reserve(links.size());
      edges.reserve(links.size());
      for (const auto& c : links) {
        out.push_back({PlainLength(c->node1()->pos(), c->node2()->pos(), lengthCurve), c.get()});
        edges.push_back({c->otherNodeFor(node.get())->id(), kInfinity});
      }
    }
    mGraph.keyIds = std::move(keys);
    mGraph.lengthCurve = lengthCurve;
  }

  void fillCosts() {
    // Nearly every connection rests at weight 1.0.
    const double restingWeight = PlainWeight(1.0, mCurves.weight);
    for (size_t id = 0; id < mGraph.linksById.size(); ++id) {
      const std::vector<Link>& links = mGraph.linksById[id];
      std::vector<Edge>& edges = mGraph.edgesById[id];
      for (size_t j = 0; j < links.size(); ++j) {
        const VeinGlowConnection& c = *links[j].connection;
        const double stored = c.storedWeight();
        edges[j].cost = stored == 1.0 ? PlainCost(links[j].length, restingWeight, c.willRemove())
                                      : PlainCost(links[j].length, PlainWeight(stored, mCurves.weight), c.willRemove());
      }
    }
    mCostsFilled = true;
  }

  // The search, step by step: reset the live nodes, start the source from 0, settle nodes in the
  // heap's order skipping stale entries, relax each settled node's array in order on a strictly
  // lower cost, stop at the destination, walk back and take the source's first connection that
  // holds the first hop.
  VeinGlowConnection* replay(ShadowThread& shadow, VeinGlowNode* from, VeinGlowNode* to) {
    const size_t ids = mGraph.nodeById.size();
    if (shadow.slots.size() < ids) shadow.slots.resize(ids);
    if (shadow.settledIn.size() < ids) shadow.settledIn.resize(ids, 0);
    std::vector<ShadowSlot>& slots = shadow.slots;
    const uint32_t search = ++shadow.searchNumber;

    for (const auto& node : Access::nodes(mView)) slots[node->id()].cost = kInfinity;
    slots[from->id()].cost = 0;
    PlainHeap& heap = shadow.heap;
    heap.clear();
    heap.add(from, 0);
    while (heap.count() != 0) {
      VeinGlowNode* n = heap.pop();
      if (shadow.settledIn[n->id()] == search) continue;
      shadow.settledIn[n->id()] = search;
      const uint32_t c = slots[n->id()].cost;
      if (n == to) break;
      for (const Edge& edge : mGraph.edgesById[n->id()]) {
        const uint32_t t = c + edge.cost;
        ShadowSlot& m = slots[edge.other];
        if (t < m.cost) {
          m.cost = t;
          m.prevId = n->id();
          m.prev = n;
          heap.add(mGraph.nodeById[edge.other], t);
        }
      }
    }

    VeinGlowNode* firstHop = nullptr;
    if (from != to) {
      uint32_t t = to->id();
      for (size_t steps = 0;; ++steps) {
        if (t == kNoNode || steps > ids) {
          fail("tick " + std::to_string(mTick) + ": the plain search's walk back from " + Describe(to) + " breaks off");
          return nullptr;
        }
        const uint32_t p = slots[t].prevId;
        if (p == from->id()) {
          firstHop = mGraph.nodeById[t];
          break;
        }
        t = p;
      }
    }
    for (const Link& link : mGraph.linksById[from->id()]) {
      if (link.connection->containsNode(firstHop)) return link.connection;
    }
    return nullptr;
  }

  // printNodes as the shadow slots have it: every live node's cost and prev, a prev that is no
  // longer in the graph as "(removed)".
  std::string printShadow(const ShadowThread& shadow) const {
    std::string text;
    for (const auto& node : Access::nodes(mView)) {
      const ShadowSlot& slot = shadow.slots[node->id()];
      text += mGraph.descriptionById[node->id()];
      text += " cost:" + std::to_string(slot.cost) + " prev:";
      // A prev left by an earlier search may name a node that has left the graph, whose memory
      // a newer node may have taken since: it is described only while that very node is there.
      const auto found = slot.prev == nullptr ? mGraph.idByNode.end() : mGraph.idByNode.find(slot.prev);
      const bool inGraph = found != mGraph.idByNode.end() && found->second == slot.prevId;
      text += slot.prev == nullptr ? "(null)" : inGraph ? mGraph.descriptionById[slot.prevId] : "(removed)";
      text += "\n";
    }
    return text;
  }

  VeinGlowView& mView;
  Curves mCurves{1, 0};
  uint32_t mTick = 0;
  PassGraph mGraph;
  bool mCostsFilled = false;
  ShadowThread mShadows[kWorkers];
  std::vector<Weighed> mBeforeDecay;
  size_t mWeightsChecked = 0;
  uint32_t mTicksWithCondemnedNodes = 0;
  std::mutex mMutex;
  std::vector<std::string> mFailures;
  size_t mFailureCount = 0;
};

ExactnessChecker* gChecker = nullptr;

void Observe(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to, int32_t slot,
             VeinGlowConnection* result) {
  gChecker->observe(network, from, to, slot, result);
}

// setCurve as a view loading its settings calls it: the weight curve, then the length curve.
void LoadCurves(Curves curves) {
  VeinGlowConnection::setCurve(curves.weight, 0);
  VeinGlowConnection::setCurve(curves.length, 1);
}

// The seeded run of 4 workers, each search checked as it happens; `plainRelaxation` makes the
// searches relax with the plain loop even where the processor has wider instructions.
void RunSeededRunAgainstThePlainAlgorithms(bool plainRelaxation) {
  ASSERT_TRUE(kFourSlots);
  ASSERT_EQ(gProcessorCount, kWorkers);
  ScenarioSettings settings;
  settings.numNodes = kNodes;
  settings.seed = 2026;
  settings.workers = kWorkers;
  settings.routing.plainRelaxation = plainRelaxation;
  settings.routing.observer = &Observe;
  // No search runs before the first tick, so the checker may be made once the view is there.
  StartedView view = MakeStartedView(settings);
  ASSERT_EQ(view->numRoutingThreads(), kWorkers);

  ExactnessChecker checker(*view);
  gChecker = &checker;

  // Each row holds from its tick on. Under the later ones (lengths capped, then logarithmic) many
  // connections cost alike, so routes of equal cost are common and the ties decide.
  struct Phase {
    uint32_t fromTick;
    Curves curves;
  };
  const Phase phases[] = {{0, {1, 0}}, {kTicks * 2 / 5, {0, 2}}, {kTicks * 2 / 3, {5, 3}}, {kTicks * 7 / 8, {3, 4}}};
  Curves curves = phases[0].curves;
  for (uint32_t tick = 0; tick < kTicks && checker.failureCount() == 0; ++tick) {
    for (const Phase& phase : phases) {
      if (phase.fromTick == tick && tick > 0) {
        curves = phase.curves;
        LoadCurves(curves);
      }
    }
    // The phases of step(), in its order, with the checks between them.
    view->decayStats();
    checker.beforeTraffic(curves, tick);
    view->stepPackages();
    if (view->createDestroyNodes()) {
      view->destroyNodes();
      view->createNodes();
    }
    checker.beforeDecay();
    view->degradeConnections();
    checker.afterDecay();
    view->generatePackages();
    ++Access::step(*view);
  }
  gChecker = nullptr;
  LoadCurves({1, 0});

  for (const std::string& failure : checker.failures()) ADD_FAILURE() << failure;
  EXPECT_EQ(checker.failureCount(), 0u);
  // The run must have routed and condemned enough to mean something.
  EXPECT_GT(checker.searches(), uint64_t{kTicks} * 5);
  EXPECT_GT(checker.ticksWithCondemnedNodes(), kTicks / 2);
  std::printf("%llu searches replayed, %zu connection decays checked, condemned nodes in %u of %u ticks\n",
              static_cast<unsigned long long>(checker.searches()), checker.weightsChecked(),
              checker.ticksWithCondemnedNodes(), kTicks);
}

TEST(RoutingExactness, ASeededRunRoutesAndDecaysAsThePlainAlgorithms) { RunSeededRunAgainstThePlainAlgorithms(false); }

// Machines without AVX2 run the plain relaxation loop: its results are checked here as well.
TEST(RoutingExactness, TheSameRunWithThePlainRelaxationLoop) { RunSeededRunAgainstThePlainAlgorithms(true); }

}  // namespace
