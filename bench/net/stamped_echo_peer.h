// A scripted server for one client link on loopback: it answers the connect request with a
// number, and echoes each PING after holding it for a set time. Each echoed ping's true round
// trip is taken from the kernel's time stamps at the peer's socket: the ping's arrival and the
// echo's departure. Kept free of the BSD socket headers, which cannot share a unit with the
// Windows Sockets header that the link is written against.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class StampedEchoPeer
{
  public:
    explicit StampedEchoPeer(double holdMs);
    ~StampedEchoPeer();
    StampedEchoPeer(const StampedEchoPeer&) = delete;
    StampedEchoPeer& operator=(const StampedEchoPeer&) = delete;

    // False when the socket cannot be bound or does not time-stamp.
    bool Start();
    uint16_t Port() const { return port; }
    // Round trips of the pings echoed so far, in milliseconds, in order.
    std::vector<double> RoundTripsMs();

  private:
    void Serve();

    const double holdMs;
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread server;
    std::mutex guard;
    std::vector<double> roundTripsMs;
};
