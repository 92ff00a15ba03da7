// The shipped program's hooks of the objects that the stand-in hands out: none. The test-hook
// library of test binaries counts the live objects and records the system's Release calls; its
// definitions take the place of these weak ones wherever it is linked.
#include "com_object.h"

namespace standin
{
[[gnu::weak]] void CountLiveObject(const char*, int) {}
[[gnu::weak]] void RecordReleaseCall(const void*, ULONG) {}
} // namespace standin
