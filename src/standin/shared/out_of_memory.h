// Allocation failure stops at the entry point: an entry point that allocates runs its body through
// FailOnBadAlloc, so that system code gets its interface's failure value, never an exception.
#pragma once

#include <new>
#include <utility>

namespace standin
{
template <class Result, class Body> Result FailOnBadAlloc(Result failure, Body&& body) noexcept
{
    try
    {
        return std::forward<Body>(body)();
    }
    catch (const std::bad_alloc&)
    {
        return failure;
    }
}
} // namespace standin
