// SIGTERM, SIGINT and SIGHUP end the engine in order at any moment of its run, unless ignored at
// start (under nohup, or SIGINT in a shell's background job): caught from the first instruction
// of main, each asks the running work to give up (platform/EndRequest.h) and wakes the main loop,
// which stops every view; then the program ends by that same signal, so that whoever started it
// (a shell, the screen saver's daemon) sees the death by the signal it sent.
#pragma once

namespace VGEndingSignals {
// Installs the handlers of those of the three that are not ignored at start and lets them
// through, also when the program was started with them blocked. Call it first in main, before
// anything that could take time.
void catchFromNow();
// The first ending signal that came, or 0.
int received();
// A descriptor that becomes readable when an ending signal has come, for the main loop to watch.
int wakeDescriptor();
// When an ending signal came: ends the process by it, with its default action (output is
// flushed first). Otherwise returns.
void endByTheSignalReceived();
}  // namespace VGEndingSignals
