// What a test or benchmark reads of its own process: resident memory and threads.
#pragma once

#include <cstdint>

// The resident size of this process in bytes; 0 when it cannot be read.
int64_t ResidentBytes();
// Every thread of this process, the sanitizers' and the GL driver's included.
int ThreadCount();
// The routing workers and watchdogs of this process, by their thread names.
int RoutingThreadCount();
