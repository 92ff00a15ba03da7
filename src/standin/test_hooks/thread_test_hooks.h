// Test hooks for CreateThread: creation that fails (returns null, starts nothing) while failing is
// switched on, and the count of threads whose routine has not yet returned.
#pragma once

namespace standin
{
void FailThreadCreation(bool fail);
int RunningThreads();
} // namespace standin
