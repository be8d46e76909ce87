/*
 * Creates a seeded view, sets its fields through the test access and starts it; from then on the
 * caller drives it with step(). All settings are in place before startAnimation, so the workers
 * start with them.
 */
#include "Scenario.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ViewAccess.h"

StartedView::~StartedView() {
  // A moved-from StartedView holds a null pointer and has nothing to stop.
  if (mView != nullptr && mView->isAnimating()) mView->stopAnimation();
}

StartedView MakeStartedView(const ScenarioSettings& settings) {
  // Seeded before the view exists, so random numbers drawn during its creation repeat too.
  srandom(settings.seed);
  std::shared_ptr<VeinGlowView> view = VeinGlowView::initWithFrame(settings.frame, settings.isPreview);
  // The settings store of the machine must not steer a test: every setting is set here.
  VeinGlowConnection::setCurve(1, 0);
  VeinGlowConnection::setCurve(0, 1);
  VeinGlowViewTestAccess::optimalNodeCount(*view) = settings.numNodes;
  VeinGlowViewTestAccess::createDestroyNodes(*view) = settings.turnover;
  VeinGlowViewTestAccess::hasPackageOfDeath(*view) = settings.death;
  if (settings.workers > 0) {
    // Never more workers than each node has routing slots.
    int32_t& workers = VeinGlowViewTestAccess::numRoutingThreads(*view);
    // The setting can only lower the count: with 8 in the view, 4 gives 4 and 16 leaves 8.
    workers = std::min(workers, settings.workers);
  }
  VeinGlowViewTestAccess::routingOptions(*view) = settings.routing;
  view->startAnimation();
  return StartedView(std::move(view));
}

StartedView MakeStartedView(const VGRect& frame, int32_t numNodes, bool turnover, bool death, unsigned seed) {
  ScenarioSettings settings;
  settings.frame = frame;
  settings.numNodes = numNodes;
  settings.turnover = turnover;
  settings.death = death;
  settings.seed = seed;
  return MakeStartedView(settings);
}

void RunTicks(VeinGlowView& view, int64_t n, const std::function<bool(int64_t tick)>& afterTick) {
  for (int64_t tick = 0; tick < n; ++tick) {
    view.step();
    // Asked after the step, so the tick that ends the run has been carried out.
    if (afterTick && !afterTick(tick)) return;
  }
}
