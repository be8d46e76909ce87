#include "Networks.h"

#include "support/ViewAccess.h"

namespace bench {

StartedView MakeNetwork(int32_t numNodes, bool turnover, bool death, int32_t workers, unsigned seed) {
  ScenarioSettings settings;
  settings.numNodes = numNodes;
  settings.turnover = turnover;
  settings.death = death;
  settings.seed = seed;
  settings.workers = workers;
  return MakeStartedView(settings);
}

void SetWorkers(VeinGlowView& view, int32_t workers) {
  VeinGlowViewTestAccess::stopRoutingThreads(view);
  VeinGlowViewTestAccess::numRoutingThreads(view) = workers;
  VeinGlowViewTestAccess::startRoutingThreads(view);
}

int64_t ConnectionCount(VeinGlowView& view) {
  int64_t ends = 0;
  for (const auto& entry : view.nodeConnectionDict()) ends += static_cast<int64_t>(entry.second.size());
  return ends / 2;
}

}  // namespace bench
