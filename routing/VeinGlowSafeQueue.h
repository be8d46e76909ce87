// The routing work queue: the locked hand-over point between the main thread, which pushes the
// packages of a tick and waits, and the routing workers, which pop, route and report them. It
// counts its resets and the packages completed in a pass; its watchdog thread ends the process
// when both stand still.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class VeinGlowSafeQueue {
 public:
  using Item = std::shared_ptr<void>;

  // init: the empty queue, its mutex and conditions, then the watchdog thread.
  VeinGlowSafeQueue();
  // Destruction does not stop the watchdog: terminate first.
  ~VeinGlowSafeQueue();
  VeinGlowSafeQueue(const VeinGlowSafeQueue&) = delete;
  VeinGlowSafeQueue& operator=(const VeinGlowSafeQueue&) = delete;

  // Main thread.
  void push(Item item);
  void waitForCompletion();
  void reset();
  void terminate();

  // Routing workers.
  Item pop();
  void completedItem(Item item);

  // The counters, read without the lock (the watchdog reads them so).
  int32_t addedCount() const { return mAddedCount.load(std::memory_order_relaxed); }
  int32_t completedCount() const { return mCompletedCount.load(std::memory_order_relaxed); }
  int32_t resetCount() const { return mResetCount.load(std::memory_order_relaxed); }

 private:
  void _spawnWatchdog();
  friend void* Watchdog(void* queue);
  friend class VeinGlowSafeQueueTestAccess;

  // Test seam, reached only through VeinGlowSafeQueueTestAccess: called before every tested
  // thread-library call with the line of its failure site; a nonzero result fails the call
  // with that error number instead of making it.
  using CallHook = int (*)(int line);
  static void setCallHook(CallHook hook);

  // A worker asleep in pop waits on the condition of its own seat, so that the queue chooses
  // whom it wakes: the worker that fell asleep last, whose processor and caches are the warmest,
  // not the one that has slept longest. A small pass thus stays on the few workers that routed
  // the passes before it, and the others sleep on.
  struct Seat {
    pthread_t mThread;
    pthread_cond_t mHasItemsCond;
    bool mCalled = false;  // under mMutex: a waker took the seat off the sleepers' stack
  };
  Seat& _seatOfThisThread();
  Seat* _callTopSeat();

  std::vector<Item> mObjs;
  std::atomic<int32_t> mAddedCount{0};
  std::atomic<int32_t> mCompletedCount{0};
  pthread_t mWatchdogThread{};
  std::atomic<int32_t> mResetCount{0};
  pthread_mutex_t mMutex;
  pthread_cond_t mCompletedCond;
  // Under mMutex: set by waitForCompletion before it wakes the workers, cleared by reset. pop
  // hands out nothing while it is clear, so no worker starts on a pass that is still being
  // pushed (the main thread changes the network between its pushes).
  bool mPassOpen = false;
  // Under mMutex: a seat for every thread that has waited in pop, kept until the queue is
  // destroyed (a waker may still signal a seat after its worker has taken an item); the seats
  // of the workers asleep now, the one that fell asleep last at the back; wake-ups sent to
  // workers that have not yet left their wait; and how long an item takes from its pop to its
  // report, a running mean. A pass wakes only as many workers as its items keep busy for longer
  // than wake-ups cost, and a worker that takes an item wakes one more only while that pays:
  // waking a thread costs more than a search of a small network.
  std::vector<std::unique_ptr<Seat>> mSeats;
  std::vector<Seat*> mSleepers;
  int32_t mWakesPending = 0;
  double mItemSeconds = 1.0;  // until measured, every item counts as long
  // The watchdog's own wake-up: terminate cuts its one-second wait short. Never held together
  // with mMutex.
  std::mutex mWatchdogMutex;
  std::condition_variable mWatchdogWake;
};
