// Tests reach the work queue's counters, its pass state and its call hook through this class.
#pragma once

#include "routing/VeinGlowSafeQueue.h"

class VeinGlowSafeQueueTestAccess {
 public:
  // Sets the counters as a stalled pass would leave them (under the queue's mutex).
  static void setCounters(VeinGlowSafeQueue& q, int32_t added, int32_t completed, int32_t resets) {
    pthread_mutex_lock(&q.mMutex);
    q.mAddedCount.store(added);
    q.mCompletedCount.store(completed);
    q.mResetCount.store(resets);
    pthread_mutex_unlock(&q.mMutex);
  }
  static void setResetCount(VeinGlowSafeQueue& q, int32_t resets) {
    pthread_mutex_lock(&q.mMutex);
    q.mResetCount.store(resets);
    pthread_mutex_unlock(&q.mMutex);
  }
  // A wake-up nobody asked for, as a condition variable may deliver on its own: every sleeping
  // worker's condition, without calling its seat.
  static void spuriousWakeUp(VeinGlowSafeQueue& q) {
    pthread_mutex_lock(&q.mMutex);
    for (VeinGlowSafeQueue::Seat* seat : q.mSleepers) pthread_cond_broadcast(&seat->mHasItemsCond);
    pthread_mutex_unlock(&q.mMutex);
  }
  static size_t queuedItems(VeinGlowSafeQueue& q) {
    pthread_mutex_lock(&q.mMutex);
    size_t n = q.mObjs.size();
    pthread_mutex_unlock(&q.mMutex);
    return n;
  }
  // Workers asleep in pop, waiting for an open pass with items.
  static int32_t sleepingWorkers(VeinGlowSafeQueue& q) {
    pthread_mutex_lock(&q.mMutex);
    int32_t n = static_cast<int32_t>(q.mSleepers.size());
    pthread_mutex_unlock(&q.mMutex);
    return n;
  }
  // Called before every tested thread-library call with its failure-site line; a nonzero
  // result fails that call with it. nullptr removes the hook.
  static void setCallHook(VeinGlowSafeQueue::CallHook hook) { VeinGlowSafeQueue::setCallHook(hook); }
};
