#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>

// The client's UDP link with its one server: the sockets library, the connect handshake, the
// receiver thread that times each echo, the ping every 5000 ms and the disconnect.
class ServerLink
{
  public:
    ServerLink();

    bool StartUp();
    bool Connect(const char* serverAddressText, unsigned short port);
    void Tick();
    int32_t LatencyMs();
    void Shutdown();

    SOCKET udpSocket;
    int addressLength;
    sockaddr_in serverAddress;
    int16_t clientNumber;
    // Shared with the receiver thread.
    std::atomic<bool> online;
    std::atomic<bool> receiving;
    std::atomic<int32_t> latency;
    std::atomic<uint32_t> pingSentTime;

  private:
    void SendPing();
    void SendDisconnect();
};
