// labels: core
// Every tested thread-library call of the work queue: a failure logs its fixed site (the queue's
// source path, line and call text) with the error number, and ends the process with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "routing/VeinGlowSafeQueue.h"
#include "support/SafeQueueAccess.h"

namespace {
int gFailingLine = 0;
int gFailingError = 0;
int FailOneSite(int line) { return line == gFailingLine ? gFailingError : 0; }

enum class Scenario {
  Create,      // init alone
  Passes,      // one worker, asleep at each pass: a pass of one item, an empty pass, the stop
  PopOnEmpty,  // a pop that has to wait, making its seat's condition first
  SmallPass,   // three sleeping workers and a pass of two items, whose first taker wakes another
};

void AwaitSleeping(VeinGlowSafeQueue& queue, int32_t workers) {
  while (VeinGlowSafeQueueTestAccess::sleepingWorkers(queue) != workers) std::this_thread::yield();
}

// Runs the scenario; Create and Passes return when every call succeeds.
void RunScenario(Scenario scenario) {
  VeinGlowSafeQueue queue;
  if (scenario == Scenario::Passes) {
    const VeinGlowSafeQueue::Item stop = std::make_shared<int>(0);
    std::thread worker([&] {
      for (;;) {
        VeinGlowSafeQueue::Item item = queue.pop();
        queue.completedItem(item);
        if (item == stop) return;
      }
    });
    AwaitSleeping(queue, 1);
    queue.push(std::make_shared<int>(1));
    queue.waitForCompletion();  // one item: signal, then wait for it
    queue.reset();
    AwaitSleeping(queue, 1);
    queue.waitForCompletion();  // no item: broadcast
    queue.reset();
    AwaitSleeping(queue, 1);
    queue.push(stop);
    queue.waitForCompletion();
    worker.join();
  } else if (scenario == Scenario::SmallPass) {
    const VeinGlowSafeQueue::Item stop = std::make_shared<int>(0);
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
      workers.emplace_back([&] {
        for (;;) {
          VeinGlowSafeQueue::Item item = queue.pop();
          queue.completedItem(item);
          if (item == stop) return;
        }
      });
    }
    AwaitSleeping(queue, 3);
    // This thread takes the first item as a worker would, in a pass opened empty (which wakes
    // the three, who sleep again): with an item left, and items not yet measured, it wakes one.
    queue.waitForCompletion();
    AwaitSleeping(queue, 3);
    queue.push(std::make_shared<int>(1));
    queue.push(std::make_shared<int>(2));
    queue.completedItem(queue.pop());
    while (queue.completedCount() < 2) std::this_thread::yield();
    queue.reset();
    for (int i = 0; i < 3; ++i) queue.push(stop);
    queue.waitForCompletion();
    for (std::thread& worker : workers) worker.join();
  } else if (scenario == Scenario::PopOnEmpty) {
    queue.pop();  // nothing is ever pushed: only a failure ends this
  }
  queue.terminate();
}

struct Site {
  int line;
  const char* call;
  Scenario scenario;
  int error;
};

const Site kSites[] = {
    {90, "pthread_create( &mWatchdogThread, NULL, Watchdog, self )", Scenario::Create, EAGAIN},
    {99, "pthread_mutex_init( &mMutex, NULL )", Scenario::Create, ENOMEM},
    {100, "pthread_cond_init( &mHasItemsCond, NULL )", Scenario::PopOnEmpty, EAGAIN},
    {101, "pthread_cond_init( &mCompletedCond, NULL )", Scenario::Create, ENOMEM},
    {139, "pthread_mutex_lock( &mMutex )", Scenario::Passes, EINVAL},
    {142, "pthread_mutex_unlock( &mMutex )", Scenario::Passes, EPERM},
    {149, "pthread_mutex_lock( &mMutex )", Scenario::PopOnEmpty, EDEADLK},
    {151, "pthread_cond_wait( &mHasItemsCond, &mMutex )", Scenario::PopOnEmpty, EINVAL},
    {154, "pthread_mutex_unlock( &mMutex )", Scenario::Passes, EPERM},
    {155, "pthread_cond_signal( &mHasItemsCond )", Scenario::SmallPass, EINVAL},
    {161, "pthread_mutex_lock( &mMutex )", Scenario::Passes, EINVAL},
    {164, "pthread_cond_signal( &mCompletedCond )", Scenario::Passes, EINVAL},
    {165, "pthread_mutex_unlock( &mMutex )", Scenario::Passes, EPERM},
    {171, "pthread_mutex_lock( &mMutex )", Scenario::Passes, EINVAL},
    {174, "pthread_cond_signal( &mHasItemsCond )", Scenario::Passes, EINVAL},
    {176, "pthread_cond_broadcast( &mHasItemsCond )", Scenario::Passes, EINVAL},
    {179, "pthread_cond_wait( &mCompletedCond, &mMutex )", Scenario::Passes, EPERM},
    {181, "pthread_mutex_unlock( &mMutex )", Scenario::Passes, EPERM},
    {186, "pthread_mutex_lock( &mMutex )", Scenario::Passes, EDEADLK},
    {195, "pthread_mutex_unlock( &mMutex )", Scenario::Passes, EPERM},
};

class QueueFailure : public testing::TestWithParam<Site> {};
}  // namespace

TEST_P(QueueFailure, LogsItsSiteAndExitsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Site& site = GetParam();
  const std::string message = std::string(VEINGLOW_SOURCE_DIR) + "/routing/VeinGlowSafeQueue.cpp:" +
                              std::to_string(site.line) + ": " + site.call + " returned error " +
                              std::to_string(site.error) + "\n";
  EXPECT_EXIT(
      {
        gFailingLine = site.line;
        gFailingError = site.error;
        VeinGlowSafeQueueTestAccess::setCallHook(FailOneSite);
        RunScenario(site.scenario);
      },
      testing::ExitedWithCode(1), testing::HasSubstr("VeinGlow: " + message));
}

INSTANTIATE_TEST_SUITE_P(EverySite, QueueFailure, testing::ValuesIn(kSites),
                         [](const testing::TestParamInfo<Site>& info) { return "Line" + std::to_string(info.param.line); });

TEST(QueueFailure, CallsThatSucceedEndNothing) {
  for (Scenario scenario : {Scenario::Create, Scenario::Passes}) RunScenario(scenario);
}
