// In sanitizer builds, keeps the graphics drivers that EGL loaded from being unloaded when a
// display is released. An unloaded driver takes its symbols along, so the leak checker can
// neither name it nor see the memory its globals still point to, and reports the driver's
// one-time allocations as the process's own leaks. Does nothing in other builds.
#pragma once

void VGKeepGraphicsDriversLoaded();
