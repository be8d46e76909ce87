/*
 * Fits the pool's blocks to one connection record.
 */
#include "simulation/ConnectionStore.h"

#include "simulation/VeinGlowConnection.h"

// Defined here because sizeof needs the complete type, which the header only forward-declares.
ConnectionStore::ConnectionStore() : pool(sizeof(VeinGlowConnection), alignof(VeinGlowConnection)) {}
