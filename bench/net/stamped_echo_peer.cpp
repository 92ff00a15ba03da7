/*
 * Binds a scripted peer, insists on time stamps and then passes it Answer as the script to run.
 * Answer sends a ping's own bytes back once its hold is over and notes the round trip. The mutex
 * lets RoundTripsMs copy the list while pings are still being answered.
 */
#include "stamped_echo_peer.h"

#include <ctime>
#include <stdexcept>

namespace
{
// Must not be `linkNoNumber`, which stands for a refusal.
constexpr int16_t peerNumber = 1;
} // namespace

StampedEchoPeer::StampedEchoPeer(double holdMs) : holdMs(holdMs) {}

bool StampedEchoPeer::Start()
{
    try
    {
        peer = std::make_unique<ScriptedPeer>("127.0.0.1");
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
    if (!peer->StampTimes())
    {
        peer.reset();
        return false;
    }
    ScriptedPeer& server = *peer;
    peer->Serve([this, &server](const PeerDatagram& datagram) { Answer(server, datagram); });
    return true;
}

std::vector<double> StampedEchoPeer::RoundTripsMs()
{
    std::lock_guard<std::mutex> lock(guard);
    return roundTripsMs;
}

void StampedEchoPeer::Answer(ScriptedPeer& server, const PeerDatagram& datagram)
{
    if (datagram.bytes.size() < sizeof(LinkDatagram))
    {
        return;
    }
    const char* client = datagram.fromAddress.c_str();
    const int16_t kind = ReadWireInt16(datagram.bytes.data() + linkKindOffset);
    if (kind == CONNECT_REQUEST)
    {
        server.SendTo(BytesOf(MakeLinkDatagram(CONNECT_REPLY, peerNumber, linkNoNumber)),
                      datagram.fromPort, client);
        return;
    }
    if (kind != PING || datagram.arrivedNs < 0)
    {
        return;
    }
    // The kernel's stamps are of the real-time clock.
    const int64_t release = datagram.arrivedNs + int64_t(holdMs * 1e6);
    const timespec until{time_t(release / 1000000000), long(release % 1000000000)};
    // Sleeps until a set moment, so time already gone since the arrival counts towards the hold:
    // of 5 ms with 1 ms gone, 4 remain.
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr);
    const int64_t departed = server.SendTo(datagram.bytes, datagram.fromPort, client);
    if (departed >= 0)
    {
        std::lock_guard<std::mutex> lock(guard);
        roundTripsMs.push_back(double(departed - datagram.arrivedNs) / 1e6);
    }
}
