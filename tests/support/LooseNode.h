// Nodes made outside any network, for tests of the records themselves. Their connections keep
// busy weights in one table of the test process, which outlives them.
#pragma once

#include <memory>

#include "simulation/VeinGlowNode.h"

VeinGlowBusyConnections& LooseBusyTable();
std::shared_ptr<VeinGlowNode> LooseNode(VGPoint pos);
