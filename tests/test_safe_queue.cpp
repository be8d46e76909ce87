// labels: tsan core
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "routing/VeinGlowSafeQueue.h"
#include "support/SafeQueueAccess.h"

namespace {
// How often each failure site's call has been made, observed through the queue's call hook, and
// the sites that this thread's calls went through, in order.
std::array<std::atomic<int>, 256> gCalls{};
thread_local std::vector<int> tSites;
int CountCall(int line) {
  gCalls[static_cast<size_t>(line)].fetch_add(1);
  tSites.push_back(line);
  return 0;
}
const bool kCountingInstalled = (VeinGlowSafeQueueTestAccess::setCallHook(CountCall), true);
int Calls(int line) { return gCalls[static_cast<size_t>(line)].load(); }
constexpr int kPopWait = 151, kWakeOne = 174, kWakeAll = 176, kCompletionWait = 179;

// Spins until the condition holds (the tests' threads are all busy elsewhere or asleep).
void AwaitTrue(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

// The failure sites of the calls this thread made while the operation ran; a wait that went round
// more than once counts once.
std::vector<int> SitesOf(const std::function<void()>& operation) {
  tSites.clear();
  operation();
  std::vector<int> sites = tSites;
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  return sites;
}

struct TestItem {
  int pass = 0;
  char name = '?';
  std::atomic<int> routed{0};
};

const VeinGlowSafeQueue::Item& Stop() {
  static const VeinGlowSafeQueue::Item* marker = new VeinGlowSafeQueue::Item(std::make_shared<int>(0));
  return *marker;
}

std::shared_ptr<TestItem> MakeItem(int pass, char name = '?') {
  auto item = std::make_shared<TestItem>();
  item->pass = pass;
  item->name = name;
  return item;
}

// One pass of `count` items numbered `pass`: pushed, waited for, each routed once, reset.
void RunPass(VeinGlowSafeQueue& queue, int pass, int count) {
  std::vector<std::shared_ptr<TestItem>> items;
  for (int i = 0; i < count; ++i) {
    items.push_back(MakeItem(pass));
    queue.push(items.back());
  }
  queue.waitForCompletion();
  for (const auto& item : items) EXPECT_EQ(item->routed.load(), 1) << "pass " << pass;
  queue.reset();
}

// Worker threads as the routing workers run them: pop, handle, report; a stop marker is
// reported and ends the thread.
class Workers {
 public:
  Workers(VeinGlowSafeQueue& queue, int count, std::function<void(TestItem&)> handle = {})
      : mQueue(queue), mHandle(std::move(handle)) {
    for (int i = 0; i < count; ++i) {
      mThreads.emplace_back([this] {
        for (;;) {
          VeinGlowSafeQueue::Item item = mQueue.pop();
          if (item == Stop()) {
            mStopsTaken.fetch_add(1);
            mQueue.completedItem(item);
            return;
          }
          auto* testItem = static_cast<TestItem*>(item.get());
          testItem->routed.fetch_add(1);
          if (mHandle) mHandle(*testItem);
          mQueue.completedItem(item);
        }
      });
    }
  }
  ~Workers() { stop(); }

  // The stop sequence: one marker per worker, wait, terminate.
  void stop() {
    if (mThreads.empty()) return;
    for (size_t i = 0; i < mThreads.size(); ++i) mQueue.push(Stop());
    mQueue.waitForCompletion();
    mQueue.terminate();
    for (auto& thread : mThreads) thread.join();
    mThreads.clear();
  }
  int stopsTaken() const { return mStopsTaken.load(); }

 private:
  VeinGlowSafeQueue& mQueue;
  std::function<void(TestItem&)> mHandle;
  std::vector<std::thread> mThreads;
  std::atomic<int> mStopsTaken{0};
};
}  // namespace

TEST(SafeQueue, EmptyPassReturnsAtOnceAndStillCountsTheReset) {
  VeinGlowSafeQueue queue;
  Workers workers(queue, 2);
  AwaitTrue([&] { return VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) == 2; });
  const int broadcasts = Calls(kWakeAll), waits = Calls(kCompletionWait);
  queue.waitForCompletion();
  EXPECT_EQ(Calls(kWakeAll), broadcasts + 2) << "an empty pass still wakes each idle worker";
  EXPECT_EQ(Calls(kCompletionWait), waits) << "0 >= 0: nothing to wait for";
  queue.reset();
  EXPECT_EQ(queue.resetCount(), 1);
  queue.waitForCompletion();
  queue.reset();
  EXPECT_EQ(queue.resetCount(), 2);
  EXPECT_EQ(queue.addedCount(), 0);
}

// Until the queue has measured its items, each counts as long: a pass wakes a sleeping worker for
// every item, one for a single item, at most every sleeping worker. An empty pass wakes each one.
TEST(SafeQueue, ANewQueueWakesAWorkerForEachItemUpToEverySleepingOne) {
  struct Case {
    int items;
    int signals;
    int broadcasts;
  };
  constexpr int kWorkers = 3;
  for (const Case& c : {Case{0, 0, 3}, Case{1, 1, 0}, Case{2, 2, 0}, Case{3, 3, 0}, Case{5, 3, 0}}) {
    VeinGlowSafeQueue queue;
    Workers workers(queue, kWorkers);
    AwaitTrue([&] { return VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) == kWorkers; });
    std::vector<std::shared_ptr<TestItem>> items;
    for (int i = 0; i < c.items; ++i) {
      items.push_back(MakeItem(1));
      queue.push(items.back());
    }
    const int signals = Calls(kWakeOne), broadcasts = Calls(kWakeAll);
    queue.waitForCompletion();
    EXPECT_EQ(Calls(kWakeOne) - signals, c.signals) << c.items << " items";
    EXPECT_EQ(Calls(kWakeAll) - broadcasts, c.broadcasts) << c.items << " items";
    for (const auto& item : items) EXPECT_EQ(item->routed.load(), 1);
    EXPECT_EQ(queue.completedCount(), c.items);
    queue.reset();
  }
}

// A pass wakes the workers that fell asleep last, and every wake-up of a pass goes to a worker
// with an item left for it, so a pass of at most k items opened with every worker asleep reaches
// no worker outside the k that fell asleep last, and those fall asleep last again: however long
// the items take, a run of such passes stays on the same k workers, and the others sleep on. A
// queue that woke the worker that has slept longest, as a shared condition does, would hand the
// run to every worker in turn.
TEST(SafeQueue, SmallPassesStayOnTheWorkersThatFellAsleepLast) {
  constexpr int kWorkers = 8, kMostItems = 3, kPasses = 60;
  VeinGlowSafeQueue queue;
  std::mutex threadsMutex;
  std::set<std::thread::id> threads;
  Workers workers(queue, kWorkers, [&](TestItem&) {
    std::lock_guard<std::mutex> lock(threadsMutex);
    threads.insert(std::this_thread::get_id());
  });
  for (int pass = 1; pass <= kPasses; ++pass) {
    AwaitTrue([&] { return VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) == kWorkers; });
    RunPass(queue, pass, 1 + pass % kMostItems);
  }
  std::lock_guard<std::mutex> lock(threadsMutex);
  EXPECT_LE(threads.size(), static_cast<size_t>(kMostItems))
      << "passes of at most " << kMostItems << " items went to " << threads.size() << " of " << kWorkers << " workers";
}

// A small pass of long items is shared: it wakes more than one worker while the items outlast a
// wake-up.
TEST(SafeQueue, ASmallPassOfLongItemsIsSpreadOverTheWorkers) {
  constexpr int kWorkers = 8, kItems = 4;
  VeinGlowSafeQueue queue;
  std::mutex threadsMutex;
  std::set<std::thread::id> threads;
  const int waits = Calls(kPopWait);
  Workers workers(queue, kWorkers, [&](TestItem&) {
    {
      std::lock_guard<std::mutex> lock(threadsMutex);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  AwaitTrue([&] { return Calls(kPopWait) >= waits + kWorkers; });
  for (int pass = 1; pass <= 3; ++pass) {
    RunPass(queue, pass, kItems);
  }
  EXPECT_GT(threads.size(), 1u) << "every item of the small passes went to one worker";
}

// Once the queue has measured its items as long, a small pass opened on workers that all sleep
// still reaches more than one of them: its items outlast the wake-ups. Each pass waits for every
// worker to be asleep again, since a worker still awake from the pass before would take items by
// itself. A pass whose wake-up is late on a loaded machine may still end on one worker, so a clear
// majority counts.
TEST(SafeQueue, AfterWarmUpASmallPassOfLongItemsStillReachesMoreThanOneWorker) {
  constexpr int kWorkers = 8, kItems = 4, kWarmPasses = 20, kPasses = 10, kSpreadPassesAtLeast = 8;
  VeinGlowSafeQueue queue;
  std::mutex threadsMutex;
  std::map<int, std::set<std::thread::id>> threadsOfPass;
  Workers workers(queue, kWorkers, [&](TestItem& item) {
    {
      std::lock_guard<std::mutex> lock(threadsMutex);
      threadsOfPass[item.pass].insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  int spreadPasses = 0;
  for (int pass = 1; pass <= kWarmPasses + kPasses; ++pass) {
    AwaitTrue([&] { return VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) == kWorkers; });
    RunPass(queue, pass, kItems);
    std::lock_guard<std::mutex> lock(threadsMutex);
    if (pass > kWarmPasses && threadsOfPass[pass].size() > 1) ++spreadPasses;
  }
  EXPECT_GE(spreadPasses, kSpreadPassesAtLeast)
      << "of " << kPasses << " small passes after the warm-up, the rest went to a single worker each";
}

// Each thread-library call of an operation fails with the line and call text of its own row of
// the site table: the calls go through their sites in the order of the operation's steps.
TEST(SafeQueue, EveryOperationCallsThroughItsOwnFailureSites) {
  using Sites = std::vector<int>;
  std::unique_ptr<VeinGlowSafeQueue> made;
  // The workers' conditions are made at their first waits, below.
  EXPECT_EQ(SitesOf([&] { made = std::make_unique<VeinGlowSafeQueue>(); }), (Sites{99, 101, 90}));
  VeinGlowSafeQueue& queue = *made;

  // An empty pass wakes every sleeping worker (here none) and does not wait. It leaves the pass
  // open until the reset, so this thread can push, pop and report two items by itself: only the
  // last report signals, and with no worker asleep nobody is woken.
  EXPECT_EQ(SitesOf([&] { queue.waitForCompletion(); }), (Sites{171, 181}));
  EXPECT_EQ(SitesOf([&] { queue.push(MakeItem(1)); }), (Sites{139, 142}));
  queue.push(MakeItem(1));
  VeinGlowSafeQueue::Item item;
  EXPECT_EQ(SitesOf([&] { item = queue.pop(); }), (Sites{149, 154}));
  EXPECT_EQ(SitesOf([&] { queue.completedItem(item); }), (Sites{161, 165}));
  item = queue.pop();
  EXPECT_EQ(SitesOf([&] { queue.completedItem(item); }), (Sites{161, 164, 165}));
  EXPECT_EQ(SitesOf([&] { queue.reset(); }), (Sites{186, 195}));

  // One item for a worker that already waits in pop, on the condition it made at its first wait:
  // a signal, and a wait for its report.
  Sites popSites;
  const int waits = Calls(kPopWait);
  std::thread worker([&] {
    VeinGlowSafeQueue::Item taken;
    popSites = SitesOf([&] { taken = queue.pop(); });
    queue.completedItem(taken);
  });
  AwaitTrue([&] { return Calls(kPopWait) > waits; });
  queue.push(MakeItem(2));
  EXPECT_EQ(SitesOf([&] { queue.waitForCompletion(); }), (Sites{171, 174, 179, 181}));
  worker.join();
  EXPECT_EQ(popSites, (Sites{149, 100, 151, 154}));
  queue.reset();

  // The join and the destroy calls are not tested.
  EXPECT_EQ(SitesOf([&] {
              queue.terminate();
              made.reset();
            }),
            Sites{});
}

TEST(SafeQueue, ItemsComeOutLastInFirstOut) {
  VeinGlowSafeQueue queue;
  std::string order;
  Workers workers(queue, 1, [&order](TestItem& item) { order += item.name; });
  for (char name : {'A', 'B', 'C'}) queue.push(MakeItem(1, name));
  EXPECT_EQ(queue.addedCount(), 3);
  queue.waitForCompletion();
  EXPECT_EQ(order, "CBA");
  queue.reset();
}

TEST(SafeQueue, ResetCountWrapsFromOneBillionToOne) {
  VeinGlowSafeQueue queue;
  VeinGlowSafeQueueTestAccess::setResetCount(queue, 999999999);
  queue.reset();
  EXPECT_EQ(queue.resetCount(), 1000000000);
  queue.reset();
  EXPECT_EQ(queue.resetCount(), 1);
  queue.reset();
  EXPECT_EQ(queue.resetCount(), 2);
  queue.terminate();
  EXPECT_EQ(queue.resetCount(), -1);
}

TEST(SafeQueue, StopBeforeTheFirstPassEndsEveryWorkerWithOneMarker) {
  for (int count : {1, 2, 5}) {
    VeinGlowSafeQueue queue;
    Workers workers(queue, count);
    workers.stop();
    EXPECT_EQ(workers.stopsTaken(), count);
    EXPECT_EQ(queue.completedCount(), count) << "the markers are counted like packages";
    EXPECT_EQ(queue.resetCount(), -1);
  }
}

TEST(SafeQueue, TerminateEndsTheWatchdogWithoutWaitingOutItsPoll) {
  // Two views stopping at once (as at SIGTERM) must be done well within a second together.
  VeinGlowSafeQueue first;
  VeinGlowSafeQueue second;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both watchdogs in their wait
  const auto start = std::chrono::steady_clock::now();
  first.terminate();
  second.terminate();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), 1.0);
}

// The main thread changes the network between its pushes, so no worker may start on a pass
// before waitForCompletion of that pass has begun, even one that is awake while it pushes.
TEST(SafeQueueOpenPoint, WorkerAwakeBetweenItemsWaitsForTheNextPass) {
  VeinGlowSafeQueue queue;
  std::atomic<int> popped{0};
  std::atomic<bool> go{false};
  std::thread worker([&] {
    for (int i = 0; i < 2; ++i) {
      VeinGlowSafeQueue::Item item = queue.pop();
      popped.fetch_add(1);
      queue.completedItem(item);
      if (i == 0) AwaitTrue([&] { return go.load(); });  // between two items
    }
  });
  queue.push(MakeItem(1));
  queue.waitForCompletion();
  queue.reset();
  queue.push(MakeItem(2));  // the next pass is being pushed
  const int waits = Calls(kPopWait);
  go.store(true);
  AwaitTrue([&] { return Calls(kPopWait) > waits || popped.load() == 2; });
  EXPECT_EQ(popped.load(), 1) << "the worker took an item of a pass that was still being pushed";
  queue.waitForCompletion();
  EXPECT_EQ(popped.load(), 2);
  queue.reset();
  worker.join();
  queue.terminate();
}

TEST(SafeQueueOpenPoint, SpuriousWakeUpWhilePushingStartsNothing) {
  VeinGlowSafeQueue queue;
  std::atomic<int> popped{0};
  const int waitsBefore = Calls(kPopWait);
  std::thread worker([&] {
    VeinGlowSafeQueue::Item item = queue.pop();
    popped.fetch_add(1);
    queue.completedItem(item);
  });
  AwaitTrue([&] { return Calls(kPopWait) > waitsBefore; });  // the worker sleeps in pop
  queue.push(MakeItem(1));
  const int waits = Calls(kPopWait);
  VeinGlowSafeQueueTestAccess::spuriousWakeUp(queue);
  AwaitTrue([&] { return Calls(kPopWait) > waits || popped.load() == 1; });
  EXPECT_EQ(popped.load(), 0) << "a spurious wake-up started a pass that was still being pushed";
  EXPECT_EQ(VeinGlowSafeQueueTestAccess::queuedItems(queue), 1u);
  queue.waitForCompletion();
  EXPECT_EQ(popped.load(), 1);
  queue.reset();
  worker.join();
  queue.terminate();
}

TEST(SafeQueueStress, EveryItemIsRoutedOnceAndOnlyAfterItsPassBegan) {
  std::mt19937 random(20261222);
  for (int workerCount : {1, 2, 3, 8}) {
    VeinGlowSafeQueue queue;
    std::atomic<int> openedPass{0};
    std::atomic<int> early{0};
    Workers workers(queue, workerCount, [&](TestItem& item) {
      if (openedPass.load() != item.pass) early.fetch_add(1);
    });
    std::uniform_int_distribution<int> size(0, 24);
    for (int pass = 1; pass <= 2500; ++pass) {
      std::vector<std::shared_ptr<TestItem>> items(static_cast<size_t>(size(random)));
      for (auto& item : items) {
        item = MakeItem(pass);
        queue.push(item);
      }
      openedPass.store(pass);
      queue.waitForCompletion();
      for (const auto& item : items) ASSERT_EQ(item->routed.load(), 1) << "pass " << pass;
      ASSERT_EQ(queue.completedCount(), static_cast<int32_t>(items.size()));
      queue.reset();
    }
    EXPECT_EQ(early.load(), 0) << workerCount << " workers";
    EXPECT_EQ(queue.resetCount(), 2500);
  }
}
