#include "ClientTable.h"

ClientTable::ClientTable(int maxClients, int maxPerAddress)
    : maxPerAddress(maxPerAddress), places(size_t(maxClients), Holder{{0, 0}, -1, 0, false}),
      holdersOf(size_t(1) << 16, 0)
{
    // Taken from the back: the first place first.
    for (size_t place = places.size(); place > 0; --place)
    {
        freePlaces.push_back(place - 1);
    }
    byEndpoint.reserve(places.size());
    perAddress.reserve(places.size());
}

int16_t ClientTable::Find(const Endpoint& endpoint) const
{
    const auto found = byEndpoint.find(endpoint.Key());
    return found == byEndpoint.end() ? int16_t(-1) : places[found->second].number;
}

int16_t ClientTable::Heard(const Endpoint& endpoint, uint64_t nowMs)
{
    const auto found = byEndpoint.find(endpoint.Key());
    if (found == byEndpoint.end())
    {
        return -1;
    }
    Holder& holder = places[found->second];
    holder.lastHeardMs = nowMs;
    return holder.number;
}

ClientTable::Room ClientTable::RoomFor(const Endpoint& endpoint) const
{
    if (freePlaces.empty())
    {
        return Room::TableFull;
    }
    const auto found = perAddress.find(endpoint.address);
    return found == perAddress.end() || found->second < maxPerAddress ? Room::Free : Room::AtCap;
}

void ClientTable::Hold(const Endpoint& endpoint, int16_t number, uint64_t nowMs)
{
    const size_t place = freePlaces.back();
    freePlaces.pop_back();
    places[place] = Holder{endpoint, number, nowMs, true};
    byEndpoint.emplace(endpoint.Key(), place);
    ++perAddress[endpoint.address];
    ++holdersOf[uint16_t(number)];
}

int16_t ClientTable::Release(const Endpoint& endpoint)
{
    const auto found = byEndpoint.find(endpoint.Key());
    if (found == byEndpoint.end())
    {
        return -1;
    }
    const int16_t number = places[found->second].number;
    Free(found->second);
    return number;
}

void ClientTable::Expire(
    uint64_t nowMs, uint64_t timeoutMs,
    const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired)
{
    for (size_t place = 0; place < places.size(); ++place)
    {
        const Holder holder = places[place];
        if (holder.held && nowMs - holder.lastHeardMs > timeoutMs)
        {
            Free(place);
            expired(holder.number, holder.endpoint, nowMs - holder.lastHeardMs);
        }
    }
}

void ClientTable::Free(size_t place)
{
    Holder& holder = places[place];
    byEndpoint.erase(holder.endpoint.Key());
    const auto count = perAddress.find(holder.endpoint.address);
    if (--count->second == 0)
    {
        perAddress.erase(count);
    }
    --holdersOf[uint16_t(holder.number)];
    holder.held = false;
    freePlaces.push_back(place);
}
