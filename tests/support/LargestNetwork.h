// The node count of the tests that run the largest network in a window, where a tick's routing
// pass and a frame's draw each outlast the frame interval. A build several times slower (under
// the sanitizers) has ticks as long with half as many nodes.
#pragma once

#ifdef VEINGLOW_SANITIZED
inline constexpr char kVGLargestNetworkNodes[] = "2048";
#else
inline constexpr char kVGLargestNetworkNodes[] = "4096";
#endif
