// The offscreen mode: one view drawn into an EGL pbuffer with no X server, its frames written as
// PNG files. Between two frames the view's step timer runs a fixed number of times, so a run with
// -seed repeats frame for frame.
#pragma once

#include "app/CommandLine.h"

// Ticks of the step timer between two frames, besides the tick of each frame.
constexpr int kOffscreenTimerTicksPerFrame = 9;

// Runs the mode and gives the program's exit status. fallback: the plain run found no display,
// so say so before the frames are written.
int VGRunOffscreen(const VGEngineOptions& options, bool fallback);
