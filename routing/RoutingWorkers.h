// The routing workers' stop marker: one process-wide item that is not a package. A worker that
// pops it reports it done and ends.
#pragma once

#include <memory>

const std::shared_ptr<void>& VeinGlowStopMarker();
