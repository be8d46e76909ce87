// Showing a view's settings sheet, whichever display server the engine runs on. GTK must have
// been started on that server first.
#pragma once

#include <functional>

class VeinGlowView;

// Shows the view's sheet; onEnd (if any) runs when the sheet ends. False, logged, when it cannot
// be loaded.
bool VGPresentSettingsSheet(VeinGlowView* view, std::function<void()> onEnd);
