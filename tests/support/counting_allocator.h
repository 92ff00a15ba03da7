// The allocations made with `new (std::nothrow)`, as the system's own allocations are made: the
// Nth from now can be refused, and those not yet given back are counted. Allocations of every form
// can be refused too, for the stand-in's own tests.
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

// Allocations of every form (plain new then throws std::bad_alloc) that the program's own code
// makes: the Nth from now is refused, once; 0 refuses none but goes on counting. Allocations made
// on the way through another library (the OpenGL driver's) are neither counted nor refused. A child
// forked from now on refuses nothing.
void RefuseNthOfAny(int n);
// The same in each child forked from now on, counted from its fork; this process refuses nothing
// but goes on counting.
void RefuseNthOfAnyInChild(int n);
// Allocations counted since the last RefuseNthOfAny.
int CountedOfAny();
} // namespace counting_allocator
