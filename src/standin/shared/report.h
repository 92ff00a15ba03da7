// One shape for every error line the stand-in prints: "stand-in FAMILY: CALL: reason".
#pragma once

namespace standin
{
void Report(const char* family, const char* call, const char* reason);
}
