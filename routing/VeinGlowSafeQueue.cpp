#include "routing/VeinGlowSafeQueue.h"

#include <chrono>
#include <cstdlib>

#include "platform/Log.h"
#include "routing/Watchdog.h"

namespace {
using CallHookFunction = int (*)(int line);
std::atomic<CallHookFunction>& CallHookSlot() {
  static std::atomic<CallHookFunction> hook{nullptr};
  return hook;
}

// The resets count 1, 2, ..., kMaxResetCount, then 1 again: never 0 again, never negative, so
// the watchdog's stop value -1 cannot be reached by counting.
constexpr int32_t kMaxResetCount = 1000000000;

// What one more awake worker costs before it takes an item: the wake-up and the lock traffic it
// adds. A worker is woken only when sharing the items left with it saves more than that.
constexpr double kWakeUpSeconds = 25e-6;

using Clock = std::chrono::steady_clock;
// When this thread took the item it is on.
thread_local Clock::time_point tItemTaken;

// Every tested thread-library call of the queue goes through here. Each failure site has its own
// fixed line number and call text, so the log line names the site the same way in every build;
// a failure ends the process with status 1.
template <typename Call>
void Tested(int line, const char* callText, Call&& call) {
  CallHookFunction hook = CallHookSlot().load(std::memory_order_acquire);
  int error = hook != nullptr ? hook(line) : 0;
  if (error == 0) error = call();
  if (error != 0) {
    VGLog("%s:%d: %s returned error %d", __FILE__, line, callText, error);
    std::exit(1);
  }
}
}  // namespace

void VeinGlowSafeQueue::setCallHook(CallHook hook) { CallHookSlot().store(hook, std::memory_order_release); }

VeinGlowSafeQueue::VeinGlowSafeQueue() {
  Tested(99, "pthread_mutex_init( &mMutex, NULL )", [&] { return pthread_mutex_init(&mMutex, nullptr); });
  Tested(100, "pthread_cond_init( &mHasItemsCond, NULL )", [&] { return pthread_cond_init(&mHasItemsCond, nullptr); });
  Tested(101, "pthread_cond_init( &mCompletedCond, NULL )",
         [&] { return pthread_cond_init(&mCompletedCond, nullptr); });
  _spawnWatchdog();
}

void VeinGlowSafeQueue::_spawnWatchdog() {
  Tested(90, "pthread_create( &mWatchdogThread, NULL, Watchdog, self )",
         [&] { return pthread_create(&mWatchdogThread, nullptr, Watchdog, this); });
}

VeinGlowSafeQueue::~VeinGlowSafeQueue() {
  mObjs.clear();
  pthread_mutex_destroy(&mMutex);
  pthread_cond_destroy(&mHasItemsCond);
  pthread_cond_destroy(&mCompletedCond);
}

void VeinGlowSafeQueue::push(Item item) {
  Tested(139, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  mObjs.push_back(std::move(item));
  mAddedCount.store(mAddedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Nobody is woken: waitForCompletion wakes the workers once the whole pass is queued.
  Tested(142, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
}

VeinGlowSafeQueue::Item VeinGlowSafeQueue::pop() {
  Tested(149, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  // A worker may be awake while the main thread is still pushing a pass: between two items, or
  // woken spuriously. It must not start on that pass before waitForCompletion has opened it,
  // so it waits for an open pass as well as for an item.
  while (mObjs.empty() || !mPassOpen) {
    ++mSleeping;
    Tested(151, "pthread_cond_wait( &mHasItemsCond, &mMutex )",
           [&] { return pthread_cond_wait(&mHasItemsCond, &mMutex); });
    --mSleeping;
    if (mWakesPending > 0) --mWakesPending;
  }
  Item item = std::move(mObjs.back());
  mObjs.pop_back();
  // Wake one more worker when one sleeps, no wake-up is already on its way for each item left,
  // and the items left, shared among one more worker, are done sooner by more than the wake-up
  // costs. The workers that are awake take every item in any case.
  const int32_t left = static_cast<int32_t>(mObjs.size());
  bool wakeAnother = false;
  if (left > mWakesPending && mSleeping > mWakesPending) {
    const int32_t taken = mAddedCount.load(std::memory_order_relaxed) - left;
    const double awake = static_cast<double>(taken - mCompletedCount.load(std::memory_order_relaxed) + mWakesPending);
    wakeAnother = static_cast<double>(left) * mItemSeconds > kWakeUpSeconds * awake * (awake + 1.0);
    if (wakeAnother) ++mWakesPending;
  }
  Tested(154, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
  // Outside the lock, so the woken worker does not wake only to wait for it.
  if (wakeAnother) {
    Tested(155, "pthread_cond_signal( &mHasItemsCond )", [&] { return pthread_cond_signal(&mHasItemsCond); });
  }
  tItemTaken = Clock::now();
  return item;
}

void VeinGlowSafeQueue::completedItem(Item item) {
  // Counted, never looked at: the stop marker counts like a package. The caller's share goes
  // now, while the main thread still waits for this pass and the view still holds the package,
  // so a package is never destroyed on a worker.
  item.reset();
  const double seconds = std::chrono::duration<double>(Clock::now() - tItemTaken).count();
  Tested(161, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  mItemSeconds += (seconds - mItemSeconds) * 0.125;
  const int32_t completed = mCompletedCount.load(std::memory_order_relaxed) + 1;
  mCompletedCount.store(completed, std::memory_order_relaxed);
  if (completed >= mAddedCount.load(std::memory_order_relaxed)) {
    Tested(164, "pthread_cond_signal( &mCompletedCond )", [&] { return pthread_cond_signal(&mCompletedCond); });
  }
  Tested(165, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
}

void VeinGlowSafeQueue::waitForCompletion() {
  Tested(171, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  // The pass is complete in the array: open it, then wake the workers once. A pass of fewer items
  // than sleeping workers wakes one of them, which wakes more while that pays (see pop); any
  // other pass wakes them all, as one item wakes one. A worker that takes a stop marker ends, so
  // the stop, one marker for every worker, wakes every one.
  mPassOpen = true;
  const int32_t items = static_cast<int32_t>(mObjs.size());
  if (items == 1 || (items >= 2 && items < mSleeping)) {
    if (mSleeping > mWakesPending) ++mWakesPending;
    Tested(174, "pthread_cond_signal( &mHasItemsCond )", [&] { return pthread_cond_signal(&mHasItemsCond); });
  } else {
    mWakesPending = mSleeping;
    Tested(176, "pthread_cond_broadcast( &mHasItemsCond )",
           [&] { return pthread_cond_broadcast(&mHasItemsCond); });
  }
  while (mAddedCount.load(std::memory_order_relaxed) > mCompletedCount.load(std::memory_order_relaxed)) {
    Tested(179, "pthread_cond_wait( &mCompletedCond, &mMutex )",
           [&] { return pthread_cond_wait(&mCompletedCond, &mMutex); });
  }
  Tested(181, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
}

void VeinGlowSafeQueue::reset() {
  Tested(186, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  mObjs.clear();
  mAddedCount.store(0, std::memory_order_relaxed);
  mCompletedCount.store(0, std::memory_order_relaxed);
  mPassOpen = false;
  mWakesPending = 0;
  int32_t resets = mResetCount.load(std::memory_order_relaxed) + 1;
  if (resets > kMaxResetCount) resets = 1;
  mResetCount.store(resets, std::memory_order_relaxed);
  Tested(195, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
}

void VeinGlowSafeQueue::terminate() {
  mResetCount.store(-1, std::memory_order_relaxed);
  // Cut the watchdog's wait short, so a stop costs no idle second. Taking the watchdog's mutex
  // after the store means the watchdog either sees -1 before it waits or is woken here.
  {
    std::lock_guard<std::mutex> lock(mWatchdogMutex);
  }
  mWatchdogWake.notify_all();
  pthread_join(mWatchdogThread, nullptr);
}
