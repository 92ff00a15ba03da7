// A server on the client's fixed address and port, played by the scripted peer: it accepts every
// connect (or refuses every one, answering -1) and echoes pings, so that start-up gets through its
// handshake.
#pragma once

#include "scripted_peer.h"

#include <atomic>
#include <memory>
#include <string>

class ScriptedServer
{
  public:
    ScriptedServer();

    bool Listening() const { return peer != nullptr; }
    // Why the port could not be bound, for the test's message.
    const std::string& Problem() const { return problem; }
    int Connects() const { return connects; }
    void RefuseConnects(bool refuse) { refuseConnects = refuse; }
    int Disconnects() const { return disconnects; }

  private:
    void Answer(ScriptedPeer& server, const PeerDatagram& datagram);

    std::atomic<bool> refuseConnects{false};
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::string problem;
    // Last, so that its script stops before the counts it writes go.
    std::unique_ptr<ScriptedPeer> peer;
};
