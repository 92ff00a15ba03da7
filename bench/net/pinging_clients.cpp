#include "pinging_clients.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int16_t Connect(int fd, int patienceMs)
{
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    send(fd, &request, sizeof(request), 0);
    pollfd wait{fd, POLLIN, 0};
    uint8_t reply[16];
    // The order matters: recv would block if poll had not seen a datagram first. The buffer is
    // larger than the six bytes expected, so a longer reply is recognised by its length and
    // rejected.
    if (poll(&wait, 1, patienceMs) != 1 || recv(fd, reply, sizeof(reply), 0) != 6 ||
        ReadWireInt16(reply) != CONNECT_REPLY)
    {
        return -1;
    }
    return ReadWireInt16(reply + linkRecipientOffset);
}

void Measure(std::vector<PingingClient>& clients, const Pacing& pacing,
             std::vector<double>& roundTripsMs, int& pings, int& lost)
{
    std::vector<pollfd> waits;
    for (PingingClient& client : clients)
    {
        waits.push_back({client.fd, POLLIN, 0});
    }
    std::vector<BenchClock::time_point> nextPing(clients.size(), BenchClock::now());
    const auto end = BenchClock::now() + pacing.measured;
    uint8_t buffer[64];
    const auto anyWaiting = [&]
    {
        return std::any_of(clients.begin(), clients.end(),
                           [](const PingingClient& c) { return c.waiting; });
    };
    // After `end` no new ping goes out; the loop runs on only while an echo is still owed, and at
    // most `lostAfter` longer.
    for (auto now = BenchClock::now(); now < end || (anyWaiting() && now < end + pacing.lostAfter);
         now = BenchClock::now())
    {
        for (size_t i = 0; i < clients.size(); ++i)
        {
            PingingClient& client = clients[i];
            if (client.waiting && now - client.sent > pacing.lostAfter)
            {
                ++lost;
                client.waiting = false;
            }
            if (!client.waiting && now < end && now >= nextPing[i])
            {
                client.sent = BenchClock::now();
                send(client.fd, &client.ping, sizeof(client.ping), 0);
                client.waiting = true;
                ++pings;
                // The interval counts from the send: at 5 ms, an echo after 2 ms leaves 3 ms to
                // wait, while one after 7 ms is followed by a ping on the next pass.
                nextPing[i] = client.sent + pacing.interval;
            }
        }
        if (poll(waits.data(), waits.size(), 1) <= 0)
        {
            continue;
        }
        // One time stamp serves the whole pass, so draining the first sockets adds nothing to the
        // round trips of the later ones.
        const auto received = BenchClock::now();
        for (size_t i = 0; i < clients.size(); ++i)
        {
            if ((waits[i].revents & POLLIN) == 0)
            {
                continue;
            }
            while (recv(clients[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            {
                if (clients[i].waiting && ReadWireInt16(buffer) == PING)
                {
                    roundTripsMs.push_back(
                        std::chrono::duration<double, std::milli>(received - clients[i].sent)
                            .count());
                    clients[i].waiting = false;
                }
            }
        }
    }
    // Pings given up inside the loop had `waiting` cleared, so none is counted twice.
    lost += int(std::count_if(clients.begin(), clients.end(),
                              [](const PingingClient& c) { return c.waiting; }));
}
