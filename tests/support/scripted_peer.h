// A scripted UDP peer on loopback for the link tests. Kept free of the BSD socket headers, which
// cannot share a unit with the Windows Sockets header that the link is written against.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes MakeBytes(std::initializer_list<int> values);
std::string Hex(const Bytes& bytes);

struct PeerDatagram
{
    Bytes bytes;
    std::string fromAddress;
    uint16_t fromPort = 0;
};

class ScriptedPeer
{
  public:
    // Binds the given loopback address and a port of its own; port 0 picks a free one.
    explicit ScriptedPeer(const char* address = "127.0.0.1", uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port; }
    const std::string& Address() const { return address; }

    // Waits for the next datagram; false when none comes within a generous guard against hangs.
    bool Receive(PeerDatagram& datagram);
    void SendTo(const Bytes& bytes, uint16_t toPort, const char* toAddress = "127.0.0.1");

  private:
    intptr_t handle = -1; // the socket, as each form names it
    std::string address;
    uint16_t port = 0;
};

// How long a wait for the other side may take before a test gives up on it as hung.
constexpr int hangGuardMs = 10000;

// Waits until no datagram is queued any more at the local UDP port (whatever its owner), that is
// until its owner has taken everything sent to it. False when that does not happen within a guard.
bool WaitUntilTaken(uint16_t localPort);
// The host's table of UDP sockets with their receive queues, in the kernel's /proc/net/udp format;
// each socket form of the peer says where it is.
const char* UdpSocketTable();
