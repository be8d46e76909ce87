// The view's lifecycle as the engine drives it: creation, start, the per-frame call, stop and
// destruction. The orders of the steps matter: the first tick must find the network, the queue and
// the workers in place, and stop must end the workers before their queue goes away.
#include <memory>

#include "module/ConfigurationSheet.h"
#include "module/VeinGlowView.h"
#include "platform/GLContext.h"
#include "platform/RepeatingTimer.h"
#include "routing/VeinGlowSafeQueue.h"

namespace {
constexpr double kFrameInterval = 1.0 / 30.0;
// How far ahead of its release a connection is fetched while the map is emptied.
constexpr size_t kReleaseFetchAhead = 32;

// Empties the node–connection map. Every connection sits in the arrays of both its ends and lies
// anywhere in the pools; in a large network each release (its count, and at the second one the
// connection itself) would be a cache miss of its own, one after the other, and emptying the
// eight million connections of 4096 nodes took half a second of every stop. Fetching them a few
// steps ahead makes the misses overlap.
void EmptyConnectionMap(VeinGlowNodeConnectionMap& map) {
  for (auto& entry : map) {
    // A node may outlive the map as a package's source: it keeps no pointer into it.
    entry.first->routingAdjacency() = VeinGlowNode::RoutingAdjacency{};
    VeinGlowConnectionList& links = entry.second;
    const size_t count = links.size();
    for (size_t j = 0; j < count; ++j) {
      // A connection and its count fill half a cache line.
      if (j + kReleaseFetchAhead < count) __builtin_prefetch(links[j + kReleaseFetchAhead].get(), 1);
      links[j] = nullptr;
    }
  }
  map.clear();
}
}  // namespace

std::shared_ptr<VeinGlowView> VeinGlowView::initWithFrame(const VGRect& frame, bool isPreview) {
  // Step 1: the base decides whether the frame makes a view at all.
  if (!ScreenSaverView::isValidFrame(frame)) return nullptr;
  return std::shared_ptr<VeinGlowView>(new VeinGlowView(frame, isPreview));
}

VeinGlowView::VeinGlowView(const VGRect& frame, bool isPreview) : ScreenSaverView(frame, isPreview) {
  // Step 2: the four containers start empty as members.
  // Step 3.
  setAnimationTimeInterval(kFrameInterval);
  // Step 4: runs the node class's one-time set-up, so the processor count is fixed from here on.
  mNumRoutingThreads = VeinGlowNode::numRoutingThreads();
  // Step 5.
  setDefaultValues();
  loadFromUserDefaults();
}

VeinGlowView::~VeinGlowView() {
  // The context goes first, while the network it drew is still there; the rest in field order.
  mGLContext.reset();
  mNodeIndex.clear();
  mNodes.clear();
  mDestroyNodes.clear();
  EmptyConnectionMap(mNodeConnectionDict);
  mPackages.clear();
  mConfigurationWindow.reset();
  mConfigurationObjectController.reset();
}

void VeinGlowView::startAnimation() {
  ScreenSaverView::startAnimation();
  // The timer holds a share of the view while it runs; stop drops the timer and with it that
  // share. Its first tick comes only after this call has returned to the main loop.
  std::shared_ptr<VeinGlowView> self = shared_from_this();
  // Unlimited, the interval is 0: the timer ticks whenever the loop is free. Limited, it fires
  // at a fixed period, so the loop sleeps between ticks instead of spinning.
  mTickPacer.reset();
  mStepTimer = VGRepeatingTimer::scheduledTimer(mTickPacer.timerInterval(), [self] { self->_stepWhenDue(); }, true);
  // The new network's costs are all still to be computed, under the curves in force now.
  mCurveChangesSeen = gCurveChanges.load(std::memory_order_relaxed);
  generateNodes();
  if (mCreateDestroyNodes && mHasPackageOfDeath) mPackageOfDeath = generatePackageIsDeath(true);
  startRoutingThreads();
}

void VeinGlowView::stopAnimation() {
  // The step timer may hold the last share of the view; keep the view alive until stop is done.
  std::shared_ptr<VeinGlowView> keepAlive = weak_from_this().lock();
  ScreenSaverView::stopAnimation();
  if (mStepTimer) {
    mStepTimer->invalidate();
    mStepTimer.reset();
  }
  // The workers wait for work between passes, so nothing else touches the containers now.
  mNodeIndex.clear();
  mNodes.clear();
  mDestroyNodes.clear();
  EmptyConnectionMap(mNodeConnectionDict);
  mPackages.clear();
  mPackageOfDeath.reset();
  mStep = 0;
  mPackageSteps = 0.0;
  mDeliveredPackages = 0.0;
  stopRoutingThreads();
}

void VeinGlowView::animateOneFrame() {
  // Under a tick rate the frame still shows, with the network as the last tick left it.
  if (mTickPacer.takeTick()) step();
  setNeedsDisplay(true);
}

void VeinGlowView::_stepWhenDue() {
  if (mTickPacer.takeTick()) step();
  // Behind the rate (a long frame or tick held the timer up), the next tick comes as soon as the
  // loop is free; ahead of it, when the rate allows the next one.
  if (mTickPacer.limited() && mStepTimer) mStepTimer->setFireDate(mTickPacer.secondsUntilNextTick());
}
