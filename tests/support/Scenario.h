// Seeded, started views that run ticks without an engine: tests and benchmarks build their
// networks the same way. The step timer never fires here (no main loop runs), so the caller
// decides every tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Geometry.h"
#include "routing/RoutingOptions.h"

class VeinGlowView;

struct ScenarioSettings {
  VGRect frame = VGMakeRect(0, 0, 1024, 768);
  // The flag the engine gives the view of its settings panel's small preview.
  bool isPreview = false;
  int32_t numNodes = 100;
  bool turnover = true;
  bool death = true;
  unsigned seed = 1;
  // Routing workers; 0 keeps the view's own count (one per processor).
  int32_t workers = 0;
  // The test seams the workers start with.
  RoutingOptions routing;
};

// A started view; stopping it on destruction ends its workers, which would otherwise keep it
// alive.
class StartedView {
 public:
  explicit StartedView(std::shared_ptr<VeinGlowView> view) : mView(std::move(view)) {}
  ~StartedView();
  StartedView(StartedView&&) = default;
  StartedView(const StartedView&) = delete;
  StartedView& operator=(const StartedView&) = delete;

  VeinGlowView& operator*() const { return *mView; }
  VeinGlowView* operator->() const { return mView.get(); }
  VeinGlowView* get() const { return mView.get(); }

 private:
  std::shared_ptr<VeinGlowView> mView;
};

// Seeds random(), creates the view, applies the settings (default curves: traffic weight 1,
// distance weight 0) and starts the animation.
StartedView MakeStartedView(const ScenarioSettings& settings);
StartedView MakeStartedView(const VGRect& frame, int32_t numNodes, bool turnover, bool death, unsigned seed);

// Runs n ticks; afterTick, when given, runs after each one and may stop the run by returning false.
void RunTicks(VeinGlowView& view, int64_t n, const std::function<bool(int64_t tick)>& afterTick = nullptr);
