// Makes the Nth allocation by `new (std::nothrow)` fail, as the system's own allocations are.
#pragma once

#include <cstddef>

namespace failing_allocator
{
// 0 lets every allocation through; N makes the Nth one from now fail, once.
void FailNth(int n);
// How many nothrow allocations were made since the last FailNth.
int Count();
// The size asked for by the allocation that was made to fail, 0 if none failed.
std::size_t FailedSize();
} // namespace failing_allocator
