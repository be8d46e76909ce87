// The tick of the view and its own small steps.
#include "module/VeinGlowView.h"

// The delivery statistics are running sums in which a delivery counts 1 % less every tick.
void VeinGlowView::decayStats() {
  mPackageSteps = mPackageSteps * 0.99;
  mDeliveredPackages = mDeliveredPackages * 0.99;
}

// Every connection with a live older end relaxes towards its resting weight.
void VeinGlowView::degradeConnections() {
  makeConnectionsPerformSelector(&VeinGlowConnection::decrementWeight);
}
