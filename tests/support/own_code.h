// Whether an allocation is made for the program's own code, as the test allocator counts and
// refuses only those: an allocation made on the way through another library (the OpenGL driver,
// the shader compiler's libraries) is that library's own business.
#pragma once

namespace own_code
{
// Called by the thread that plans refusals, with a frame of its own: the frames above it (the
// test and its framework) are taken for the program's own without being looked at.
void PlanFrom(const void* stack);
bool ForOwnCode();
} // namespace own_code
