#include "Offers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace
{
// What the hashes of an endpoint are made of: its address, port and what the hash is for.
uint64_t HashOf(const SipKey& key, const Endpoint& endpoint, uint8_t purpose)
{
    unsigned char input[7];
    std::memcpy(input, &endpoint.address, 4);
    std::memcpy(input + 4, &endpoint.port, 2);
    input[6] = purpose;
    return SipHash24(key, input, sizeof(input));
}
} // namespace

Offers::Offers(const SipKey& key, size_t pending)
    : key(key), asked(std::bit_ceil(std::max<size_t>(pending, 1)), 0), mask(asked.size() - 1)
{
}

Offers::Numbers Offers::NumbersOf(const Endpoint& endpoint) const
{
    Numbers numbers{};
    for (int word = 0; word < variants / 4; ++word)
    {
        const uint64_t hash = HashOf(key, endpoint, uint8_t(word));
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            numbers.of[word * 4 + quarter] = int16_t(uint16_t(hash >> (16 * quarter)));
        }
    }
    return numbers;
}

size_t Offers::PlaceOf(const Endpoint& endpoint) const
{
    return size_t(HashOf(key, endpoint, variants / 4) & mask);
}

int16_t Offers::Offer(const Endpoint& endpoint, const ClientTable& table)
{
    asked[PlaceOf(endpoint)] = endpoint.Key() + 1;
    const Numbers numbers = NumbersOf(endpoint);
    int16_t first = -1;
    for (const int16_t number : numbers.of)
    {
        // -1 means "no number" to a client.
        if (number == -1)
        {
            continue;
        }
        if (!table.NumberHeld(number))
        {
            return number;
        }
        if (first == -1)
        {
            first = number;
        }
    }
    return first;
}

bool Offers::Proves(const Endpoint& endpoint, int16_t number) const
{
    if (number == -1)
    {
        return false;
    }
    const Numbers numbers = NumbersOf(endpoint);
    return std::find(std::begin(numbers.of), std::end(numbers.of), number) != std::end(numbers.of);
}

bool Offers::Asked(const Endpoint& endpoint) const
{
    return asked[PlaceOf(endpoint)] == endpoint.Key() + 1;
}

bool Offers::Forget(const Endpoint& endpoint)
{
    uint64_t& place = asked[PlaceOf(endpoint)];
    if (place != endpoint.Key() + 1)
    {
        return false;
    }
    place = 0;
    return true;
}
