// Raised when the route search finds its own bookkeeping broken. Nothing catches it: it ends the
// process, because a network in that state cannot be routed any more.
#pragma once

#include <stdexcept>

class VeinGlowInternalInconsistency : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
