#pragma once

#include <cstdint>
#include <string>

// What the server tells systemd when systemd started it (NOTIFY_SOCKET set; nothing otherwise):
// that it is ready to serve, how many clients it holds, and that it stops.
class ServiceNotice
{
  public:
    // At most one update a second, so that a busy table costs no more than that.
    static constexpr uint64_t mostOftenMs = 1000;

    void Ready(int clients, int maxClients, uint64_t nowMs);
    // Tells the clients' count when it changed and the last update is a while ago.
    void Clients(int clients, uint64_t nowMs);
    void Stopping();

    // The status line: "1 client connected (of 1024)".
    static std::string StatusLine(int clients, int maxClients);

  private:
    void Status(int clients, uint64_t nowMs, const char* more);

    int told = -1;
    int maxClients = 0;
    uint64_t toldMs = 0;
};
