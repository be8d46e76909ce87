// The view's lifecycle as the engine drives it: creation, start, the per-frame call, stop and
// destruction. The orders of the steps matter: the first tick must find the network, the queue and
// the workers in place, and stop must end the workers before their queue goes away.
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "module/ConfigurationSheet.h"
#include "module/VeinGlowView.h"
#include "platform/GLContext.h"
#include "platform/RepeatingTimer.h"
#include "routing/RouteSearch.h"

namespace {
constexpr double kFrameInterval = 1.0 / 30.0;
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
  mNetwork.setBounds(bounds());
  // Step 4: runs the node class's one-time set-up, so the processor count is fixed from here on.
  mNumRoutingThreads = VeinGlowNode::numRoutingThreads();
  // Step 5.
  setDefaultValues();
  loadFromUserDefaults();
}

VeinGlowView::~VeinGlowView() {
  // The context goes first, while the network it drew is still there; the rest in field order.
  mGLContext.reset();
  mNetwork.clear();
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
  mNetwork.setBounds(bounds());
  mNetwork.followCurrentCurves();
  generateNodes();
  mNetwork.generatePackageOfDeath();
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
  mNetwork.clear();
  stopRoutingThreads();
  // The network's arrays and cost rows, and the workers' search scratch, are free now; the heap
  // keeps freed memory for reuse, and a smaller network started next would keep the resident
  // size of this one.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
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

void VeinGlowView::startRoutingThreads() {
  mRoutingWorkers.start(mNumRoutingThreads, shared_from_this(), mRoutingOptions);
}

void VeinGlowView::stopRoutingThreads() { mRoutingWorkers.stop(); }

VeinGlowConnection* VeinGlowView::searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to) {
  RouteSearch search(mRoutingOptions);
  return search.searchConnectionFrom(mNetwork, from, to);
}

std::string VeinGlowView::printNodes() { return RouteSearch::printNodes(mNetwork); }
