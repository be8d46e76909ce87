// What a view's routing is given besides its network: internal test seams, set only by tests
// before the workers start.
#pragma once

#include <cstdint>

class VeinGlowNetwork;
class VeinGlowNode;
class VeinGlowConnection;

struct RoutingOptions {
  // Searches relax with the plain loop even where the processor has wider instructions, so that
  // tests cover what other machines run.
  bool plainRelaxation = false;
  // When set, every search reports, on the searching thread and before its result is used, its
  // network, source, destination, the thread's slot number and the result.
  using SearchObserver = void (*)(const VeinGlowNetwork& network, VeinGlowNode* from, VeinGlowNode* to,
                                  int32_t slot, VeinGlowConnection* result);
  SearchObserver observer = nullptr;
};
