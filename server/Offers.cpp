#include "Offers.h"

#include <cstring>

int16_t Offers::NumberOf(const Endpoint& endpoint) const
{
    // The address, the port and a 0, as servers that offered one of four numbers hashed them:
    // their clients' first numbers still prove themselves after an upgrade.
    unsigned char input[7];
    std::memcpy(input, &endpoint.address, 4);
    std::memcpy(input + 4, &endpoint.port, 2);
    input[6] = 0;
    const uint64_t hash = SipHash24(key, input, sizeof(input));
    // The first quarter of the hash that is not -1; all four are -1 once in 2^64.
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const int16_t number = int16_t(uint16_t(hash >> (16 * quarter)));
        if (number != -1)
        {
            return number;
        }
    }
    return 0;
}
