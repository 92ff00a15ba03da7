// The server of one client link on loopback, played by the scripted peer: it answers the connect
// request with a number, and echoes each PING after holding it for a set time. Each echoed ping's
// true round trip is taken from the kernel's time stamps at the peer's socket: the ping's arrival
// and the echo's departure.
#pragma once

#include "scripted_peer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class StampedEchoPeer
{
  public:
    explicit StampedEchoPeer(double holdMs);

    // False when the socket cannot be bound or does not time-stamp.
    bool Start();
    uint16_t Port() const { return peer != nullptr ? peer->Port() : 0; }
    // Round trips of the pings echoed so far, in milliseconds, in order.
    std::vector<double> RoundTripsMs();

  private:
    void Answer(ScriptedPeer& server, const PeerDatagram& datagram);

    const double holdMs;
    std::mutex guard;
    std::vector<double> roundTripsMs;
    // Last, so that its script stops before what it writes goes.
    std::unique_ptr<ScriptedPeer> peer;
};
