// Nodes made outside any network, for tests of the records themselves. Their connections live in
// one store of the test process, which outlives them.
#pragma once

#include <memory>

#include "simulation/VeinGlowNode.h"

ConnectionStore& LooseConnectionStore();
std::shared_ptr<VeinGlowNode> LooseNode(VGPoint pos);
