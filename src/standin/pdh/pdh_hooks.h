// Where PDH lets a test binary in: the file that the processor times are read from, refused calls,
// and the count of open queries. In the shipped program the hooks do nothing (pdh_hooks_off.cpp);
// the test-hook library that test binaries link defines them in their place (pdh_test_hooks.cpp).
#pragma once

#include <cstddef>

namespace standin::pdh
{
// True, with the path, when a test named a file to read in place of /proc/stat.
bool ProcessorTimeSource(char* path, size_t size);
bool OpenQueryRefused();
bool AddCounterRefused();
// +1 for each query opened, -1 for each closed.
void CountOpenQuery(int delta);
} // namespace standin::pdh
