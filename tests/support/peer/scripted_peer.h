// A scripted UDP peer on loopback: the server or the other host that a test or a benchmark plays
// against the system, one datagram at a time or by a script on a thread of its own. Kept free of
// the socket headers, which cannot share a unit with the Windows Sockets header that the link is
// written against.
#pragma once

#include "LinkDatagram.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

// How long a wait for the other side may take before a test gives up on it as hung.
constexpr int hangGuardMs = 10000;

Bytes MakeBytes(std::initializer_list<int> values);
Bytes BytesOf(const LinkDatagram& datagram);
std::string Hex(const Bytes& bytes);

struct PeerDatagram
{
    Bytes bytes;
    std::string fromAddress;
    uint16_t fromPort = 0;
    // The kernel's time stamp of its arrival in nanoseconds of the real-time clock, once the peer
    // stamps times; -1 before.
    int64_t arrivedNs = -1;
};

class ScriptedPeer
{
  public:
    // Binds the given loopback address and port, never one that another socket holds; port 0
    // picks a free one. Throws std::runtime_error, saying why, when it cannot.
    explicit ScriptedPeer(const char* address = "127.0.0.1", uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port; }
    const std::string& Address() const { return address; }

    // Waits for the next datagram; false when none comes within `waitMs`, by default a generous
    // guard against hangs.
    bool Receive(PeerDatagram& datagram, int waitMs = hangGuardMs);
    // Sends the bytes; once the peer stamps times, the kernel's stamp of their departure, as
    // arrivals are stamped; -1 before.
    int64_t SendTo(const Bytes& bytes, uint16_t toPort, const char* toAddress = "127.0.0.1");

    // From now on the kernel stamps each datagram's arrival and departure. False where the socket
    // cannot: Windows Sockets stamp nothing.
    bool StampTimes();

    // Plays the script with each datagram that comes, on a thread of its own, until the peer goes.
    // The script may send.
    void Serve(std::function<void(const PeerDatagram&)> script);

  private:
    intptr_t handle = -1; // the socket, as each form names it
    std::string address;
    uint16_t port = 0;
    bool stamping = false;
    std::atomic<bool> stopping{false};
    std::thread server;
};

// Waits until no datagram is queued any more at the local UDP port (whatever its owner), that is
// until its owner has taken everything sent to it. False when that does not happen within a guard.
bool WaitUntilTaken(uint16_t localPort);
// The host's table of UDP sockets with their receive queues, in the kernel's /proc/net/udp format;
// each socket form of the peer says where it is.
const char* UdpSocketTable();
