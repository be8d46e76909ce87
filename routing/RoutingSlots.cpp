// Thread numbering for the routing slots. Each thread keeps its number + 1 under a thread-specific
// key, so every search but a thread's first reads only thread-private storage; the first search
// takes the mutex and counts the thread in the network's entry of the bag.
#include "routing/RoutingSlots.h"

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/Log.h"
#include "simulation/VeinGlowNode.h"

namespace {

pthread_key_t gThreadIDKey;
// Counted bag of networks: how many threads have been numbered for each. Networks are keyed by
// identity and not owned.
std::unordered_map<const VeinGlowNetwork*, int32_t>* gIDs;
pthread_mutex_t gIDMutex;
std::once_flag gSetUpOnce;

void MakeKey() {
  int result = pthread_key_create(&gThreadIDKey, nullptr);
  if (result != 0) VGLog("%s: pthread_key_create returned %d", "MakeKey", result);
}

// Created once and never destroyed: worker threads may still number themselves while the
// process winds down.
void SetUpThreadNumbering() {
  std::call_once(gSetUpOnce, [] {
    MakeKey();
    gIDs = new std::unordered_map<const VeinGlowNetwork*, int32_t>();
    int result = pthread_mutex_init(&gIDMutex, nullptr);
    if (result != 0) VGLog("pthread_mutex_init returned %d", result);
    // The slot count must be fixed before the first number is compared with it.
    VeinGlowNode::numRoutingThreads();
  });
}

}  // namespace

int32_t NodeGetThreadID(const VeinGlowNetwork* network) {
  SetUpThreadNumbering();
  const auto stored = reinterpret_cast<intptr_t>(pthread_getspecific(gThreadIDKey));
  if (stored != 0) return static_cast<int32_t>(stored - 1);

  pthread_mutex_lock(&gIDMutex);
  const int32_t count = ++(*gIDs)[network];
  pthread_mutex_unlock(&gIDMutex);

  pthread_setspecific(gThreadIDKey, reinterpret_cast<void*>(static_cast<intptr_t>(count)));
  // The caller must not use a number at or beyond gProcessorCount as a slot index; the route
  // search gives none for such a thread.
  if (count > gProcessorCount) VGLog("Attempted to get ID for thread #%d, more than allowed!", count);
  return count - 1;
}

void NodeThreadIDCleanup(const VeinGlowNetwork* network) {
  SetUpThreadNumbering();
  // Removing the whole entry is the same as taking out one occurrence at a time until none is
  // left. The stop sequence runs it while no thread is being numbered; the lock costs nothing
  // there and keeps the bag sound should another network's thread be numbered at that moment.
  pthread_mutex_lock(&gIDMutex);
  gIDs->erase(network);
  pthread_mutex_unlock(&gIDMutex);
}
