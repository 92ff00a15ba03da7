// The shipped program's PDH hooks: the processor times come from /proc/stat, no call is refused,
// and nothing counts. Weak, so that a test binary's test-hook library takes their place.
#include "pdh_hooks.h"

namespace standin::pdh
{
[[gnu::weak]] bool ProcessorTimeSource(char*, size_t)
{
    return false;
}

[[gnu::weak]] bool OpenQueryRefused()
{
    return false;
}

[[gnu::weak]] bool AddCounterRefused()
{
    return false;
}

[[gnu::weak]] void CountOpenQuery(int) {}
} // namespace standin::pdh
