// labels: tsan
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/VeinGlowView.h"
#include "platform/Log.h"
#include "routing/RoutingWorkers.h"
#include "routing/VeinGlowSafeQueue.h"
#include "support/SafeQueueAccess.h"
#include "support/ViewAccess.h"

namespace {
// Four workers per view and four slots per node, whatever this machine has.
const bool kFourWorkers = VeinGlowNode::SetProcessorCountForTesting(4);

// A view with a small network of its own and its routing workers running; the network is made
// here rather than by startAnimation, so a pass routes exactly the packages a test pushes.
class WorkersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFourWorkers || VeinGlowNode::numRoutingThreads() == 4);
    mView = VeinGlowView::initWithFrame(VGMakeRect(0, 0, 400, 300), false);
    ASSERT_NE(mView, nullptr);
    for (VGPoint point : {VGPoint{10, 10}, VGPoint{390, 20}, VGPoint{200, 290}}) mView->generateNodeAtPoint(point);
    VeinGlowViewTestAccess::startRoutingThreads(*mView);
  }
  void TearDown() override {
    VeinGlowViewTestAccess::stopRoutingThreads(*mView);
    mView.reset();
  }

  VeinGlowNode* node(size_t i) { return VeinGlowViewTestAccess::nodes(*mView)[i].get(); }
  std::shared_ptr<VeinGlowNode> nodeShare(size_t i) { return VeinGlowViewTestAccess::nodes(*mView)[i]; }
  VeinGlowConnection* connection(size_t a, size_t b) {
    for (const auto& c : mView->nodeConnectionDict().at(nodeShare(a))) {
      if (c->containsNode(node(b))) return c.get();
    }
    return nullptr;
  }
  // One routing pass as a tick runs it.
  void routePass(const std::vector<std::shared_ptr<VeinGlowPackage>>& packages) {
    RoutingWorkers& workers = VeinGlowViewTestAccess::routingWorkers(*mView);
    for (const auto& package : packages) workers.routeLater(package);
    workers.routeQueued();
  }

  std::shared_ptr<VeinGlowView> mView;
};
}  // namespace

TEST_F(WorkersTest, APackageLeavesForwardFromNode1AndBackwardFromNode2) {
  // Nodes are made in id order, so node 0 is node1 of its connection to node 1.
  ASSERT_EQ(connection(0, 1)->node1(), node(0));
  auto fromNode1 = std::make_shared<VeinGlowPackage>(nodeShare(0), node(1), 0);
  auto fromNode2 = std::make_shared<VeinGlowPackage>(nodeShare(1), node(0), 0);
  routePass({fromNode1, fromNode2});
  EXPECT_EQ(fromNode1->curConnection(), connection(0, 1));
  EXPECT_TRUE(fromNode1->forward());
  EXPECT_EQ(fromNode2->curConnection(), connection(0, 1));
  EXPECT_FALSE(fromNode2->forward());
  EXPECT_EQ(fromNode1->curConnectionDestination(), node(1));
  EXPECT_EQ(fromNode2->curConnectionDestination(), node(0));
  EXPECT_EQ(connection(0, 1)->numPackages(), 2);
}

TEST_F(WorkersTest, APackageTheSearchFindsNothingForIsGivenNoConnection) {
  // It stands on node 0 at the end of a connection, and node 0 is its destination: the search
  // gives none, and the package leaves its old connection for none.
  auto package = std::make_shared<VeinGlowPackage>(nodeShare(1), node(0), 0);
  package->setConnection(connection(0, 1), false);
  package->setProportionForTesting(1.0f);
  ASSERT_EQ(package->curNode(), node(0));
  VGLogCapture log;
  routePass({package});
  EXPECT_EQ(package->curConnection(), nullptr);
  EXPECT_FALSE(package->forward());
  EXPECT_EQ(connection(0, 1)->numPackages(), 0);
  EXPECT_EQ(log.count("execution should never reach here"), 1);
}

TEST_F(WorkersTest, StopEndsEveryWorkerAndEachLetsGoOfTheView) {
  EXPECT_EQ(mView.use_count(), 1 + 4) << "each worker holds one share of its view";
  routePass({std::make_shared<VeinGlowPackage>(nodeShare(2), node(0), 0)});
  VeinGlowViewTestAccess::stopRoutingThreads(*mView);
  EXPECT_EQ(mView->packagesToRoute(), nullptr);
  // Every worker gave its share back before it reported its stop marker.
  EXPECT_EQ(mView.use_count(), 1);
  VeinGlowViewTestAccess::stopRoutingThreads(*mView);  // no queue: nothing but the cleanup
  EXPECT_EQ(mView->packagesToRoute(), nullptr);
  VeinGlowViewTestAccess::startRoutingThreads(*mView);
  EXPECT_EQ(mView.use_count(), 1 + 4);
}

TEST_F(WorkersTest, WorkersOfANewStartAreNumberedFromZeroAgain) {
  VGLogCapture log;
  for (int start = 0; start < 3; ++start) {
    // Enough passes with enough packages that every worker of this start searches.
    for (int pass = 0; pass < 50; ++pass) {
      std::vector<std::shared_ptr<VeinGlowPackage>> packages;
      for (int i = 0; i < 12; ++i) {
        packages.push_back(std::make_shared<VeinGlowPackage>(nodeShare(static_cast<size_t>(i % 3)),
                                                             node(static_cast<size_t>((i + 1) % 3)), 0));
      }
      routePass(packages);
      for (const auto& package : packages) package->setConnection(nullptr, false);
    }
    VeinGlowViewTestAccess::stopRoutingThreads(*mView);
    VeinGlowViewTestAccess::startRoutingThreads(*mView);
  }
  EXPECT_EQ(log.count("more than allowed"), 0);
}

TEST_F(WorkersTest, WorkersAndTheWatchdogCarryTheirNames) {
  // A new worker names itself as its first act; give the threads a moment to get there, and
  // the detached workers of the test before, which end just after their stop markers, a moment
  // to be gone.
  std::map<std::string, int> names;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    names.clear();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      ++names[name];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while ((names["VeinGlow route"] != 4 || names["VeinGlow watch"] != 1) && std::chrono::steady_clock::now() < giveUp);
  EXPECT_EQ(names["VeinGlow route"], 4);
  EXPECT_EQ(names["VeinGlow watch"], 1);
}

namespace {
// The slots whose threads searched, as the search observer reports them.
std::mutex gSearchedSlotsMutex;
std::set<int32_t> gSearchedSlots;
void RecordSlot(const VeinGlowNetwork&, VeinGlowNode*, VeinGlowNode*, int32_t slot, VeinGlowConnection*) {
  std::lock_guard<std::mutex> lock(gSearchedSlotsMutex);
  gSearchedSlots.insert(slot);
}
}  // namespace

// A pass too small to share stays on the workers that routed the passes before it: a run of
// passes of one or two packages, each opened with every worker asleep, is searched by two workers
// at most, however long the searches take, and the other two never search. Waking the worker
// that has slept longest would hand such a run to each of the four in turn.
TEST_F(WorkersTest, SmallPassesAreRoutedByNoMoreWorkersThanTheyHavePackages) {
  VeinGlowViewTestAccess::stopRoutingThreads(*mView);
  VeinGlowViewTestAccess::routingOptions(*mView).observer = &RecordSlot;
  VeinGlowViewTestAccess::startRoutingThreads(*mView);
  {
    std::lock_guard<std::mutex> lock(gSearchedSlotsMutex);
    gSearchedSlots.clear();
  }
  for (int pass = 0; pass < 40; ++pass) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (VeinGlowSafeQueueTestAccess::sleepingWorkers(*mView->packagesToRoute()) != 4 &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    ASSERT_EQ(VeinGlowSafeQueueTestAccess::sleepingWorkers(*mView->packagesToRoute()), 4) << "pass " << pass;
    std::vector<std::shared_ptr<VeinGlowPackage>> packages;
    for (int i = 0; i <= pass % 2; ++i) {
      const size_t from = static_cast<size_t>((pass + i) % 3);
      packages.push_back(std::make_shared<VeinGlowPackage>(nodeShare(from), node((from + 1) % 3), 0));
    }
    routePass(packages);
    for (const auto& package : packages) {
      ASSERT_NE(package->curConnection(), nullptr) << "pass " << pass;
      package->setConnection(nullptr, false);
    }
  }
  VeinGlowViewTestAccess::stopRoutingThreads(*mView);
  VeinGlowViewTestAccess::routingOptions(*mView).observer = nullptr;
  VeinGlowViewTestAccess::startRoutingThreads(*mView);
  std::lock_guard<std::mutex> lock(gSearchedSlotsMutex);
  EXPECT_LE(gSearchedSlots.size(), 2u) << "passes of one or two packages were searched by " << gSearchedSlots.size()
                                       << " of 4 workers";
}

TEST(StopMarker, IsOneProcessWideObjectThatIsNoPackage) {
  EXPECT_EQ(VeinGlowStopMarker(), VeinGlowStopMarker());
  EXPECT_NE(VeinGlowStopMarker(), nullptr);
}
