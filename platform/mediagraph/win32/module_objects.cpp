// Live objects and server locks of a module, for DllCanUnloadNow.
#include "platform/mediagraph/win32/com.h"

namespace mg {
namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

}  // namespace

void ModuleObjectAdded() { ++g_objects; }
void ModuleObjectRemoved() { --g_objects; }
void ModuleLock(bool lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
}
bool ModuleInUse() { return g_objects > 0 || g_locks > 0; }

}  // namespace mg
