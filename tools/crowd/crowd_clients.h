#pragma once

#include "crowd_options.h"
#include "crowd_report.h"

#include <csignal>
#include <string>
#include <vector>

// The crowd's clients, each on a UDP socket of its own connected to the server, all driven by one
// loop: a client's life is its connect request, the 2000 ms wait, a ping every 5000 ms from the
// connect, and its disconnect when the run ends.
class CrowdClients
{
  public:
    explicit CrowdClients(const CrowdOptions& options);
    ~CrowdClients();
    CrowdClients(const CrowdClients&) = delete;
    CrowdClients& operator=(const CrowdClients&) = delete;

    // Opens every client's socket. False, with the reason, when one cannot be opened.
    bool Open(std::string& problem);
    // Runs until the duration has passed or `stop` is set, then disconnects the clients.
    void Run(CrowdReport& report, const volatile std::sig_atomic_t& stop);

  private:
    enum class Phase
    {
        Waiting,   // to send its request
        Asking,    // for its number
        Connected, // pinging
        Ended,
    };
    struct Client
    {
        int socket = -1;
        Phase phase = Phase::Waiting;
        int16_t number = 0;
        uint64_t dueUs = 0;
        uint64_t pingSentUs = 0;
        bool awaitingEcho = false;
    };

    // The work whose time has come; returns when it is next due.
    uint64_t DoDueWork(uint64_t nowUs, bool ending, CrowdReport& report);
    void Receive(Client& client, uint64_t nowUs, CrowdReport& report);
    void Send(Client& client, int16_t kind);
    void Disconnect(CrowdReport& report);

    const CrowdOptions& options;
    std::vector<Client> clients;
    int poller = -1;
};
