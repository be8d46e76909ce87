// The hang watchdog of a routing work queue: it watches the queue's reset count and the packages
// completed in the pass under way in windows of 30 seconds and, when a whole window passes
// without a reset or a completed package, has the process sampled, writes the hang report
// "VeinGlow watchdog timeout sample.txt" into the home folder and aborts.
#pragma once

#include <string>

class VeinGlowSafeQueue;

// The watchdog thread's body; its argument is the queue. Ends when the queue's reset count
// reads -1 (terminate), or never, when it reports a hang.
void* Watchdog(void* queue);

// Test seam, internal: the timing, the sampler and the home folder that watchdogs started from
// now on use. Empty texts and zero times mean the built-in ones.
struct VeinGlowWatchdogTestSettings {
  double windowSeconds = 0.0;   // 30 s
  double pollSeconds = 0.0;     // 1 s
  double stoppedGapSeconds = 0.0;  // 5 s: a gap between polls this long means the process was stopped
  std::string samplerPath;      // veinglow-sample in the module's resources
  std::string homeFolder;       // $HOME, else the password entry
};
void WatchdogSetTestSettings(const VeinGlowWatchdogTestSettings& settings);

// The sampler in the module's resource folder (beside the program, the installed share/veinglow,
// or the source tree); empty when it is missing or not executable.
std::string WatchdogSamplerPath();
// The report's full path for the home folder in force.
std::string WatchdogReportPath();
