// Raised when the route search finds its own bookkeeping broken. Nothing catches it: it ends the
// process, because a network in that state cannot be routed any more.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Log.h"

class VeinGlowInternalInconsistency : public std::logic_error {
 public:
  // The runtime's last words about an uncaught exception reach standard error only: the message
  // also goes to the system log, where whoever reads about the abort afterwards looks.
  explicit VeinGlowInternalInconsistency(const std::string& message) : std::logic_error(message) {
    VGLogLine(message);
  }
};
