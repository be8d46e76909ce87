// A repeating timer on the engine's main loop (the default GLib main context). An interval of 0
// runs the callback whenever the loop is otherwise free (an idle source); a positive interval
// runs it at that period (a timeout source). Main thread only.
#pragma once

#include <functional>
#include <memory>

class VGRepeatingTimer {
 public:
  static std::unique_ptr<VGRepeatingTimer> scheduledTimer(double intervalSeconds,
                                                          std::function<void()> callback);
  ~VGRepeatingTimer();
  VGRepeatingTimer(const VGRepeatingTimer&) = delete;
  VGRepeatingTimer& operator=(const VGRepeatingTimer&) = delete;

  // Stops the timer; the callback is never called again. Safe to call from inside the callback.
  void invalidate();
  bool isValid() const { return mSourceID != 0; }

 private:
  VGRepeatingTimer() = default;
  static int Fire(void* self);

  unsigned mSourceID = 0;
  std::function<void()> mCallback;
};
