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
// adds. A worker is woken only when sharing the items left with it saves more than that: w
// workers on work of t seconds take t / w, so a (w + 1)-th pays while t > kWakeUpSeconds w (w + 1).
constexpr double kWakeUpSeconds = 25e-6;
bool OneMorePays(double workSeconds, double awake) { return workSeconds > kWakeUpSeconds * awake * (awake + 1.0); }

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
  // The workers' conditions are made with their seats, at each worker's first wait in pop.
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
  for (const auto& seat : mSeats) pthread_cond_destroy(&seat->mHasItemsCond);
  pthread_cond_destroy(&mCompletedCond);
}

void VeinGlowSafeQueue::push(Item item) {
  Tested(139, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  mObjs.push_back(std::move(item));
  mAddedCount.store(mAddedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Nobody is woken: waitForCompletion wakes the workers once the whole pass is queued.
  Tested(142, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
}

// Under mMutex. Found by a walk over the seats, which only a pop that has to wait takes.
VeinGlowSafeQueue::Seat& VeinGlowSafeQueue::_seatOfThisThread() {
  const pthread_t self = pthread_self();
  for (const auto& seat : mSeats) {
    if (pthread_equal(seat->mThread, self)) return *seat;
  }
  auto seat = std::make_unique<Seat>();
  seat->mThread = self;
  Tested(100, "pthread_cond_init( &mHasItemsCond, NULL )",
         [&] { return pthread_cond_init(&seat->mHasItemsCond, nullptr); });
  mSeats.push_back(std::move(seat));
  return *mSeats.back();
}

// Under mMutex, with a worker asleep: takes the one that fell asleep last off the stack and
// counts its wake-up as on its way; the caller signals its condition.
VeinGlowSafeQueue::Seat* VeinGlowSafeQueue::_callTopSeat() {
  Seat* seat = mSleepers.back();
  mSleepers.pop_back();
  seat->mCalled = true;
  ++mWakesPending;
  return seat;
}

VeinGlowSafeQueue::Item VeinGlowSafeQueue::pop() {
  Tested(149, "pthread_mutex_lock( &mMutex )", [&] { return pthread_mutex_lock(&mMutex); });
  // A worker may be awake while the main thread is still pushing a pass: between two items, or
  // woken spuriously. It must not start on that pass before waitForCompletion has opened it,
  // so it waits for an open pass as well as for an item. It sleeps on its own seat, on top of
  // the stack, until a waker calls it; a wake-up that nobody sent leaves it asleep there.
  Seat* seat = nullptr;
  while (mObjs.empty() || !mPassOpen) {
    if (seat == nullptr) seat = &_seatOfThisThread();
    seat->mCalled = false;
    mSleepers.push_back(seat);
    while (!seat->mCalled) {
      Tested(151, "pthread_cond_wait( &mHasItemsCond, &mMutex )",
             [&] { return pthread_cond_wait(&seat->mHasItemsCond, &mMutex); });
    }
    --mWakesPending;
  }
  Item item = std::move(mObjs.back());
  mObjs.pop_back();
  // Wake one more worker when one sleeps, no wake-up is already on its way for each item left,
  // and either the items left, shared among one more worker, are done sooner by more than the
  // wake-up costs, or no wake-up is on its way at all and every sleeping worker would still have
  // an item. The workers that are awake take every item in any case, except that a worker that
  // takes a stop marker ends: at the stop, one marker for every worker, the last condition wakes
  // one worker after the other until each has its marker.
  const int32_t left = static_cast<int32_t>(mObjs.size());
  const int32_t sleeping = static_cast<int32_t>(mSleepers.size());
  Seat* another = nullptr;
  if (left > mWakesPending && sleeping > 0) {
    const int32_t taken = mAddedCount.load(std::memory_order_relaxed) - left;
    const double awake = static_cast<double>(taken - mCompletedCount.load(std::memory_order_relaxed) + mWakesPending);
    if ((mWakesPending == 0 && left >= sleeping) || OneMorePays(static_cast<double>(left) * mItemSeconds, awake)) {
      another = _callTopSeat();
    }
  }
  Tested(154, "pthread_mutex_unlock( &mMutex )", [&] { return pthread_mutex_unlock(&mMutex); });
  // Outside the lock, so the woken worker does not wake only to wait for it. The seat outlives
  // its worker's wait: it is the queue's.
  if (another != nullptr) {
    Tested(155, "pthread_cond_signal( &mHasItemsCond )",
           [&] { return pthread_cond_signal(&another->mHasItemsCond); });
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
  // The pass is complete in the array: open it, then wake the workers it needs, the ones that
  // fell asleep last first: one for a single item, as many as the items keep busy for longer
  // than their wake-ups cost for more (every sleeping one until items have been measured), and
  // each of those wakes more while that pays (see pop). A pass without items wakes every
  // sleeping worker, which finds nothing and sleeps again.
  mPassOpen = true;
  const int32_t items = static_cast<int32_t>(mObjs.size());
  if (items == 0) {
    while (!mSleepers.empty()) {
      Seat* seat = _callTopSeat();
      Tested(176, "pthread_cond_broadcast( &mHasItemsCond )",
             [&] { return pthread_cond_broadcast(&seat->mHasItemsCond); });
    }
  } else {
    const double work = static_cast<double>(items) * mItemSeconds;
    for (int32_t woken = 0; woken < items && !mSleepers.empty() && (woken == 0 || OneMorePays(work, woken));
         ++woken) {
      Seat* seat = _callTopSeat();
      Tested(174, "pthread_cond_signal( &mHasItemsCond )", [&] { return pthread_cond_signal(&seat->mHasItemsCond); });
    }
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
