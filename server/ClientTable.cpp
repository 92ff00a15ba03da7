/*
 * Keeps four views of the same assignments in step: the slot by number, the number by endpoint,
 * the count by IP address and the set of free numbers. Once constructed, they change only in Hold
 * and Free, which Assign, Reclaim, Release and Expire go through. A freed slot keeps its endpoint,
 * so a returning client can be recognised until the number goes to someone else.
 */
#include "ClientTable.h"

ClientTable::ClientTable(int maxClients, int maxPerAddress)
    : maxPerAddress(maxPerAddress), holders(size_t(maxClients), Holder{{0, 0}, 0, false})
{
    for (int number = 0; number < maxClients; ++number)
    {
        freeNumbers.insert(freeNumbers.end(), int16_t(number));
    }
}

int16_t ClientTable::Find(const Endpoint& endpoint) const
{
    const auto found = byEndpoint.find(endpoint.Key());
    return found == byEndpoint.end() ? int16_t(-1) : found->second;
}

int16_t ClientTable::Assign(const Endpoint& endpoint, uint64_t nowMs, Assigned& assigned)
{
    const int16_t held = Find(endpoint);
    // Checked before the limits, so that a repeated request keeps its number even when the table
    // is full or the IP is at its cap.
    if (held >= 0)
    {
        Touch(held, nowMs);
        assigned = Assigned::Held;
        return held;
    }
    if (freeNumbers.empty())
    {
        assigned = Assigned::TableFull;
        return -1;
    }
    if (!MayHoldAnother(endpoint.address))
    {
        assigned = Assigned::AtCap;
        return -1;
    }
    // The set is ordered: with 0 and 2 held, begin() gives 1.
    const int16_t number = *freeNumbers.begin();
    Hold(number, endpoint, nowMs);
    assigned = Assigned::New;
    return number;
}

bool ClientTable::Reclaimable(int16_t number, const Endpoint& endpoint) const
{
    // The number may come straight from a datagram, so its range is checked before it indexes
    // holders.
    if (number < 0 || size_t(number) >= holders.size())
    {
        return false;
    }
    const Holder& holder = holders[size_t(number)];
    return !holder.held && holder.endpoint == endpoint && Find(endpoint) < 0 &&
           MayHoldAnother(endpoint.address);
}

// Call only after Reclaimable has said yes, with no change to the table in between; nothing is
// checked again here.
void ClientTable::Reclaim(int16_t number, const Endpoint& endpoint, uint64_t nowMs)
{
    Hold(number, endpoint, nowMs);
}

void ClientTable::Touch(int16_t number, uint64_t nowMs)
{
    holders[size_t(number)].lastHeardMs = nowMs;
}

int16_t ClientTable::Release(const Endpoint& endpoint)
{
    const int16_t number = Find(endpoint);
    if (number >= 0)
    {
        Free(number);
    }
    return number;
}

void ClientTable::Expire(
    uint64_t nowMs, uint64_t timeoutMs,
    const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired)
{
    for (size_t i = 0; i < holders.size(); ++i)
    {
        // A copy, so that the callback gets the old endpoint and time even if the number is
        // assigned again. Silence of exactly timeoutMs does not expire.
        const Holder holder = holders[i];
        if (holder.held && nowMs - holder.lastHeardMs > timeoutMs)
        {
            Free(int16_t(i));
            expired(int16_t(i), holder.endpoint, nowMs - holder.lastHeardMs);
        }
    }
}

bool ClientTable::MayHoldAnother(uint32_t address) const
{
    const auto found = perAddress.find(address);
    return found == perAddress.end() || found->second < maxPerAddress;
}

void ClientTable::Hold(int16_t number, const Endpoint& endpoint, uint64_t nowMs)
{
    freeNumbers.erase(number);
    holders[size_t(number)] = Holder{endpoint, nowMs, true};
    byEndpoint.emplace(endpoint.Key(), number);
    ++perAddress[endpoint.address];
}

// The number must be held, since the lookups below are used unchecked.
void ClientTable::Free(int16_t number)
{
    Holder& holder = holders[size_t(number)];
    byEndpoint.erase(holder.endpoint.Key());
    const auto count = perAddress.find(holder.endpoint.address);
    // Entries at zero are removed, so that Addresses() counts only IPs holding a number.
    if (--count->second == 0)
    {
        perAddress.erase(count);
    }
    holder.held = false;
    freeNumbers.insert(number);
}
