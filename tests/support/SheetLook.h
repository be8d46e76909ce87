// How the settings sheet looks in a test's run: in GTK's own theme, whatever the machine's, so
// that a drawn sheet can be told by its background from one that was never drawn.
#pragma once

// The GTK_THEME of a run that shows the sheet, and the background of that theme's windows.
inline constexpr char kVGSheetTheme[] = "Adwaita";
inline constexpr unsigned long kVGSheetBackground = 0xf6f5f4;
