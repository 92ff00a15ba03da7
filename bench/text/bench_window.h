// What the text benchmarks share: the run tree's bin/ as the working directory, so that the
// client's relative asset paths resolve, and a shown 800 x 600 pop-up window of the stand-in.
#pragma once

#include <windows.h>

constexpr int benchWidth = 800;
constexpr int benchHeight = 600;

bool EnterRunTree();
HWND CreateBenchWindow();
