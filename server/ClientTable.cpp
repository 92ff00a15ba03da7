#include "ClientTable.h"

ClientTable::ClientTable(int maxClients) : holders(size_t(maxClients), Holder{{0, 0}, 0, false})
{
    for (int number = 0; number < maxClients; ++number)
    {
        freeNumbers.push(int16_t(number));
    }
}

int16_t ClientTable::Find(const Endpoint& endpoint) const
{
    const auto found = byEndpoint.find(endpoint.Key());
    return found == byEndpoint.end() ? int16_t(-1) : found->second;
}

int16_t ClientTable::Assign(const Endpoint& endpoint, uint64_t nowMs, bool& assignedNow)
{
    assignedNow = false;
    const int16_t held = Find(endpoint);
    if (held >= 0)
    {
        Touch(held, nowMs);
        return held;
    }
    if (freeNumbers.empty())
    {
        return -1;
    }
    const int16_t number = freeNumbers.top();
    freeNumbers.pop();
    holders[size_t(number)] = Holder{endpoint, nowMs, true};
    byEndpoint.emplace(endpoint.Key(), number);
    assignedNow = true;
    return number;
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
        const Holder holder = holders[i];
        if (holder.held && nowMs - holder.lastHeardMs > timeoutMs)
        {
            Free(int16_t(i));
            expired(int16_t(i), holder.endpoint, nowMs - holder.lastHeardMs);
        }
    }
}

void ClientTable::Free(int16_t number)
{
    Holder& holder = holders[size_t(number)];
    byEndpoint.erase(holder.endpoint.Key());
    holder.held = false;
    freeNumbers.push(number);
}
