/*
 * Gets the view's configuration window and shows it, failing before onEnd is attached.
 */
#include "app/SettingsSheet.h"

#include "module/ConfigurationSheet.h"
#include "module/VeinGlowView.h"
#include "platform/Log.h"

bool VGPresentSettingsSheet(VeinGlowView* view, std::function<void()> onEnd) {
  if (view == nullptr) return false;
  VeinGlowConfigurationWindow* sheet = view->configureSheet();
  if (sheet == nullptr) {
    VGLog("%s: the settings sheet cannot be loaded", "veinglow");
    return false;
  }
  // Set before present, so the sheet cannot end ahead of its handler.
  if (onEnd) sheet->setEndHandler(std::move(onEnd));
  sheet->present();
  return true;
}
