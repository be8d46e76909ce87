#include "platform/KeepDriversLoaded.h"

#ifdef VEINGLOW_SANITIZED
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {
int PinIfDriver(struct dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (name == nullptr || name[0] == '\0') return 0;
  if (std::strstr(name, "/dri/") != nullptr || std::strstr(name, "libgallium") != nullptr) {
    // Opening a loaded library again with RTLD_NODELETE marks it as never to be unloaded.
    dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}
}  // namespace

void VGKeepGraphicsDriversLoaded() { dl_iterate_phdr(PinIfDriver, nullptr); }
#else
void VGKeepGraphicsDriversLoaded() {}
#endif
