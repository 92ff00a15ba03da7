/*
 * Clients live in a fixed array and are referred to by index. Occupy and Free move a place in and
 * out of use and keep freePlaces, used, byEndpoint and perAddress in step. Offered places also sit
 * on a doubly linked list, oldest at firstOffer, which eviction and expiry consume from the front.
 * Take moves a client from that list to the held count, and Free undoes whichever of the two
 * applies.
 */
#include "ClientTable.h"

ClientTable::ClientTable(int maxClients, int maxPerAddress)
    : maxPerAddress(maxPerAddress), places(size_t(maxClients)), used(size_t(maxClients), false),
      nextOffer(size_t(maxClients), none), previousOffer(size_t(maxClients), none)
{
    // Taken from the back: the first place first.
    for (size_t place = places.size(); place > 0; --place)
    {
        freePlaces.push_back(place - 1);
    }
    byEndpoint.reserve(places.size());
    perAddress.reserve(places.size());
}

ClientTable::Client* ClientTable::Find(const Endpoint& endpoint)
{
    const auto found = byEndpoint.find(endpoint.Key());
    return found == byEndpoint.end() ? nullptr : &places[found->second];
}

ClientTable::Room ClientTable::RoomFor(const Endpoint& endpoint) const
{
    // The address cap is tested first, so an address at its cap gets AtCap even when the table is
    // full too.
    const auto found = perAddress.find(endpoint.address);
    if (found != perAddress.end() && found->second >= maxPerAddress)
    {
        return Room::AtCap;
    }
    return freePlaces.empty() ? Room::TableFull : Room::Free;
}

size_t ClientTable::Occupy(const Endpoint& endpoint, int16_t number, bool isHeld, uint64_t nowMs)
{
    // RoomFor must have said Free, since back() on an empty list is undefined. The endpoint must
    // have no place yet: emplace would keep the old index and the new place could not be found.
    const size_t place = freePlaces.back();
    freePlaces.pop_back();
    places[place] = Client{endpoint, number, isHeld, nowMs, 0};
    used[place] = true;
    byEndpoint.emplace(endpoint.Key(), place);
    ++perAddress[endpoint.address];
    return place;
}

void ClientTable::Offer(const Endpoint& endpoint, int16_t number, uint64_t nowMs)
{
    const size_t place = Occupy(endpoint, number, false, nowMs);
    previousOffer[place] = lastOffer;
    nextOffer[place] = none;
    (lastOffer == none ? firstOffer : nextOffer[lastOffer]) = place;
    lastOffer = place;
}

void ClientTable::Hold(const Endpoint& endpoint, int16_t number, uint64_t nowMs)
{
    Occupy(endpoint, number, true, nowMs);
    ++held;
}

void ClientTable::Take(Client& client, uint64_t nowMs)
{
    // The index comes from pointer arithmetic, so client must be an element of places, as Find
    // returns. It must still be only offered: unlinking a held one, whose links are both none,
    // would empty the whole offer list.
    Unlink(size_t(&client - places.data()));
    client.held = true;
    client.lastHeardMs = nowMs;
    ++held;
}

void ClientTable::Unlink(size_t place)
{
    const size_t previous = previousOffer[place];
    const size_t next = nextOffer[place];
    (previous == none ? firstOffer : nextOffer[previous]) = next;
    (next == none ? lastOffer : previousOffer[next]) = previous;
    previousOffer[place] = none;
    nextOffer[place] = none;
}

bool ClientTable::DropOldestOffer()
{
    if (firstOffer == none)
    {
        return false;
    }
    Free(firstOffer);
    return true;
}

void ClientTable::Release(const Endpoint& endpoint)
{
    const auto found = byEndpoint.find(endpoint.Key());
    if (found != byEndpoint.end())
    {
        Free(found->second);
    }
}

void ClientTable::ExpireOffers(uint64_t nowMs, uint64_t timeoutMs)
{
    // Offers are listed in the order made, so the first one young enough ends the loop. Free
    // advances firstOffer.
    while (firstOffer != none && nowMs - places[firstOffer].lastHeardMs > timeoutMs)
    {
        Free(firstOffer);
    }
}

void ClientTable::Expire(
    uint64_t nowMs, uint64_t timeoutMs,
    const std::function<void(int16_t, const Endpoint&, uint64_t silentMs)>& expired)
{
    ExpireOffers(nowMs, timeoutMs);
    for (size_t place = 0; place < places.size(); ++place)
    {
        // Copied because the callback runs after Free, when the place can already be occupied
        // again.
        const Client client = places[place];
        if (used[place] && client.held && nowMs - client.lastHeardMs > timeoutMs)
        {
            Free(place);
            expired(client.number, client.endpoint, nowMs - client.lastHeardMs);
        }
    }
}

void ClientTable::Free(size_t place)
{
    Client& client = places[place];
    if (client.held)
    {
        --held;
    }
    else
    {
        Unlink(place);
    }
    byEndpoint.erase(client.endpoint.Key());
    const auto count = perAddress.find(client.endpoint.address);
    // Dropping the entry at zero keeps Addresses() equal to the addresses that have a place.
    if (--count->second == 0)
    {
        perAddress.erase(count);
    }
    used[place] = false;
    freePlaces.push_back(place);
}
