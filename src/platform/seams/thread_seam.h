// Test hook: CreateThread fails (returns null, starts nothing) while failing is switched on.
#pragma once

namespace standin
{
void FailThreadCreation(bool fail);
}
