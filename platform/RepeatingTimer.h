// A repeating timer on the engine's main loop (the GLib main context of the thread that schedules
// it: the default context unless a test has pushed its own). An interval of 0 runs the callback
// whenever the loop is otherwise free (an idle source); a positive interval runs it at that
// period (a timeout source, scheduled to the microsecond), and its next firing can be moved, as
// a fire date can. A firing that is due waits for the input, layout and redraws of the windows
// on the loop (GTK's among them), so a timer that is always due never keeps a window from
// drawing. Main thread only.
#pragma once

#include <functional>
#include <memory>

struct _GSource;

class VGRepeatingTimer {
 public:
  // yieldToOthers: a positive interval's firings, too, wait while any other source of the loop
  // is ready (a zero interval always does).
  static std::unique_ptr<VGRepeatingTimer> scheduledTimer(double intervalSeconds,
                                                          std::function<void()> callback,
                                                          bool yieldToOthers = false);
  ~VGRepeatingTimer();
  VGRepeatingTimer(const VGRepeatingTimer&) = delete;
  VGRepeatingTimer& operator=(const VGRepeatingTimer&) = delete;

  // Stops the timer; the callback is never called again. Safe to call from inside the callback,
  // and so is destroying the timer there.
  void invalidate();
  // The next firing comes this long from now instead of at its period (0: as soon as the loop
  // is free); the period goes on from there. Nothing for a zero interval, which fires whenever
  // the loop is free. Safe to call from inside the callback.
  void setFireDate(double secondsFromNow);
  bool isValid() const { return mSource != nullptr; }

 private:
  VGRepeatingTimer() = default;
  static int Fire(void* callback);

  // The source owns the callback, so that it outlives a timer destroyed inside its own call.
  _GSource* mSource = nullptr;
  bool mPeriodic = false;
};
