/*
 * Tells systemd the server's state; each status sent records its count and time, which Clients
 * checks before it sends another.
 */
#include "ServiceNotice.h"

#include <systemd/sd-daemon.h>

void ServiceNotice::Ready(int clients, int most, uint64_t nowMs)
{
    maxClients = most;
    Status(clients, nowMs, "READY=1\n");
}

void ServiceNotice::Clients(int clients, uint64_t nowMs)
{
    // A change held back here is not lost: told keeps the old count, so a later call still sees
    // the difference.
    if (clients != told && nowMs >= toldMs + mostOftenMs)
    {
        Status(clients, nowMs, "");
    }
}

void ServiceNotice::Stopping()
{
    sd_notify(0, "STOPPING=1");
}

std::string ServiceNotice::StatusLine(int clients, int most)
{
    return std::to_string(clients) + (clients == 1 ? " client" : " clients") + " connected (of " +
           std::to_string(most) + ")";
}

void ServiceNotice::Status(int clients, uint64_t nowMs, const char* more)
{
    sd_notifyf(0, "%sSTATUS=%s", more, StatusLine(clients, maxClients).c_str());
    told = clients;
    toldMs = nowMs;
}
