// Every allocation that the program's own code makes, in every form (plain new throws, nothrow new
// returns null), can be refused: the Nth from now, once.
#pragma once

namespace refusing_allocator
{
// 0 grants every allocation.
void RefuseNth(int n);
// Whether the planned refusal has happened.
bool Refused();
// Allocations made since the last RefuseNth.
int Count();
} // namespace refusing_allocator
