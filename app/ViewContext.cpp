/*
 * Finishes a frame: the overlay goes first, since flushing shows it.
 */
#include "app/ViewContext.h"

#include "app/FpsMeter.h"

void VGViewContext::flushBuffer() {
  if (mMeter != nullptr) mMeter->drawOverlay();
  mSurface->flushBuffer();
}
