// The routing workers: detached threads that take the packages of a routing pass from the
// view's work queue, put each on the first connection of its least-cost route and report it
// done; and the view's start and stop of them.
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "module/VeinGlowView.h"
#include "platform/EndRequest.h"
#include "platform/Log.h"
#include "routing/RoutingSlots.h"
#include "routing/RoutingWorkers.h"
#include "routing/VeinGlowSafeQueue.h"

namespace {
// The stop marker's object: of a type of its own, so it can never be taken for a package.
struct VeinGlowStopMarkerObject {};

// A worker's share of its view. The worker lets go of it before it reports its stop marker:
// until that report the main thread is inside stopAnimation, whose caller holds the view, so
// the view's destruction can never fall to a worker.
thread_local std::shared_ptr<VeinGlowView> tWorkerView;
}  // namespace

const std::shared_ptr<void>& VeinGlowStopMarker() {
  // Never destroyed: a worker may still hold a copy while the process exits.
  static const std::shared_ptr<void>* marker =
      new std::shared_ptr<void>(std::make_shared<VeinGlowStopMarkerObject>());
  return *marker;
}

void VeinGlowView::routingThread() {
  for (;;) {
    VeinGlowSafeQueue::Item item = mPackagesToRoute->pop();
    if (item == VeinGlowStopMarker()) {
      VeinGlowSafeQueue* queue = mPackagesToRoute.get();
      tWorkerView.reset();
      // After this report the main thread may drop the queue and the view: touch neither.
      queue->completedItem(std::move(item));
      return;
    }
    auto* package = static_cast<VeinGlowPackage*>(item.get());
    VeinGlowNode* from = package->curNode();
    VeinGlowNode* to = package->destination();
    VeinGlowConnection* connection = VGEndRequested() ? nullptr : searchConnectionFrom(from, to);
    if (VGEndRequested()) {
      // The process is ending (the search may have been given up): the package is left standing
      // on its node, unrouted, rather than put on no connection.
      mPackagesToRoute->completedItem(std::move(item));
      continue;
    }
    // The package leaves from node1 towards node2 exactly when it stands on node1; a search that
    // found nothing leaves it with no connection.
    const bool forward = connection != nullptr && from == connection->node1();
    package->setConnection(connection, forward);
    mPackagesToRoute->completedItem(std::move(item));
  }
}

void VeinGlowView::startRoutingThreads() {
  mPackagesToRoute = std::make_unique<VeinGlowSafeQueue>();
  for (int32_t i = 0; i < mNumRoutingThreads; ++i) {
    std::shared_ptr<VeinGlowView> share = shared_from_this();
    try {
      std::thread([share = std::move(share)]() mutable {
        pthread_setname_np(pthread_self(), "VeinGlow route");
        VeinGlowView* view = share.get();
        tWorkerView = std::move(share);
        view->routingThread();
      }).detach();
    } catch (const std::system_error& error) {
      // Stop would wait for this worker's stop marker for ever.
      VGLog("%s: could not start routing thread %d of %d: %s", "-[VeinGlowView startRoutingThreads]", i + 1,
            mNumRoutingThreads, error.what());
      std::exit(1);
    }
  }
}

void VeinGlowView::stopRoutingThreads() {
  if (mPackagesToRoute) {
    for (int32_t i = 0; i < mNumRoutingThreads; ++i) mPackagesToRoute->push(VeinGlowStopMarker());
    mPackagesToRoute->waitForCompletion();
    mPackagesToRoute->terminate();
    mPackagesToRoute.reset();
  }
  NodeThreadIDCleanup(this);
}
