#pragma once

#include <cstddef>
#include <cstdint>

// The server's secret: it keys every hash that a sender must not be able to predict.
struct SipKey
{
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// SipHash-2-4 of `length` bytes: a keyed hash whose values tell nothing of the key.
uint64_t SipHash24(const SipKey& key, const void* data, size_t length);
