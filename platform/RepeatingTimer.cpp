#include "platform/RepeatingTimer.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace {

// After GTK's layout (G_PRIORITY_HIGH_IDLE + 10) and redraws (G_PRIORITY_HIGH_IDLE + 20), and
// after the input of every window (G_PRIORITY_DEFAULT); ahead of the idle sources.
constexpr int kTimerPriority = G_PRIORITY_HIGH_IDLE + 30;

// A source that becomes ready at a monotonic deadline and then moves the deadline on by one
// interval. A dispatch that comes late starts the schedule afresh from now, so a busy loop skips
// the firings it missed instead of running them back to back.
struct PeriodicSource {
  GSource base;
  gint64 intervalMicroseconds;
  gint64 deadline;
};

gboolean DispatchPeriodic(GSource* source, GSourceFunc callback, gpointer userData) {
  auto* periodic = reinterpret_cast<PeriodicSource*>(source);
  const gint64 now = g_source_get_time(source);
  periodic->deadline += periodic->intervalMicroseconds;
  if (periodic->deadline <= now) periodic->deadline = now + periodic->intervalMicroseconds;
  g_source_set_ready_time(source, periodic->deadline);
  return callback != nullptr ? callback(userData) : G_SOURCE_REMOVE;
}

GSourceFuncs gPeriodicSourceFuncs = {nullptr, nullptr, DispatchPeriodic, nullptr, nullptr, nullptr};

GSource* NewPeriodicSource(double intervalSeconds) {
  GSource* source = g_source_new(&gPeriodicSourceFuncs, sizeof(PeriodicSource));
  auto* periodic = reinterpret_cast<PeriodicSource*>(source);
  periodic->intervalMicroseconds = std::max<gint64>(1, std::llround(intervalSeconds * 1e6));
  periodic->deadline = g_get_monotonic_time() + periodic->intervalMicroseconds;
  g_source_set_ready_time(source, periodic->deadline);
  g_source_set_name(source, "VGRepeatingTimer");
  return source;
}

void DeleteCallback(gpointer callback) { delete static_cast<std::function<void()>*>(callback); }

}  // namespace

std::unique_ptr<VGRepeatingTimer> VGRepeatingTimer::scheduledTimer(double intervalSeconds,
                                                                   std::function<void()> callback,
                                                                   bool yieldToOthers) {
  std::unique_ptr<VGRepeatingTimer> timer(new VGRepeatingTimer());
  // A negative or non-number interval runs as fast as the loop allows, as 0 does.
  const bool idle = !(intervalSeconds > 0.0);
  GSource* source = idle ? g_idle_source_new() : NewPeriodicSource(intervalSeconds);
  timer->mPeriodic = !idle;
  // The loop runs only the ready sources of the highest priority there is. A timer that is due
  // at every turn (a frame that outlasts its interval) still leaves the windows on the loop their
  // input, layout and redraws, as an application's run loop draws its windows between the
  // firings of its timers; one that yields leaves every other source its turn.
  g_source_set_priority(source, yieldToOthers || idle ? G_PRIORITY_DEFAULT_IDLE : kTimerPriority);
  g_source_set_callback(source, &VGRepeatingTimer::Fire,
                        new std::function<void()>(std::move(callback)), DeleteCallback);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(source, context);
  g_main_context_unref(context);
  timer->mSource = source;
  return timer;
}

VGRepeatingTimer::~VGRepeatingTimer() { invalidate(); }

void VGRepeatingTimer::invalidate() {
  if (mSource == nullptr) return;
  GSource* source = mSource;
  mSource = nullptr;
  // While the callback runs, GLib holds its own reference to the callback data, so destroying
  // the source there frees the callback only after it has returned.
  g_source_destroy(source);
  g_source_unref(source);
}

void VGRepeatingTimer::setFireDate(double secondsFromNow) {
  if (mSource == nullptr || !mPeriodic) return;
  auto* periodic = reinterpret_cast<PeriodicSource*>(mSource);
  const gint64 delay = secondsFromNow > 0.0 ? std::llround(secondsFromNow * 1e6) : 0;
  periodic->deadline = g_get_monotonic_time() + delay;
  g_source_set_ready_time(mSource, periodic->deadline);
}

int VGRepeatingTimer::Fire(void* callback) {
  (*static_cast<std::function<void()>*>(callback))();
  return G_SOURCE_CONTINUE;
}
