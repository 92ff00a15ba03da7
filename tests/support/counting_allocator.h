// The allocations made with `new (std::nothrow)`, as the system's own allocations are made: the
// Nth from now can be refused, and those not yet given back are counted.
#pragma once

#include <cstddef>

namespace counting_allocator
{
// 0 grants every allocation; N refuses the Nth one from now, once.
void RefuseNth(int n);
// Refuses the next allocation of exactly `size` bytes, once; 0 plans none.
void RefuseSized(std::size_t size);
// The size asked for by the refused allocation; 0 while none was refused.
std::size_t RefusedSize();
// Nothrow allocations made and not yet deleted, by anyone, since the program started.
int Live();
} // namespace counting_allocator
