// Servers for the network benchmarks, started as child processes on loopback, and a raw UDP
// round trip to them. Kept free of the BSD socket headers so that code written against the
// Windows Sockets header can use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class ServerProcess
{
  public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // ombrix-server on a free port of 127.0.0.1; false when it does not come up. The one built
    // beside the benchmarks, or the one that OMBRIX_BENCH_SERVER names, to compare two builds.
    bool StartOmbrixServer(const std::vector<std::string>& options);
    // The bare echo loop beside the benchmarks, the reference of the server's throughput.
    bool StartBareLoop();
    // sockperf's UDP server on a free port of 127.0.0.1, answering `probe` once it is up.
    bool StartSockperfServer(const std::vector<uint8_t>& probe);
    void Stop();
    // The servers started from now on run on `cpu` alone; -1 for any.
    void PinTo(int cpu) { pinnedCpu = cpu; }

    uint16_t Port() const { return port; }
    int Pid() const { return pid; }
    // Bytes of the server's log after its first line so far.
    uint64_t LogBytes() const { return logBytes.load(); }
    // The server's resident memory now, in kB; -1 when it cannot be read.
    long ResidentKb() const;

  private:
    bool Spawn(const std::vector<std::string>& arguments, int* stderrRead);
    // Spawns a server whose first line on standard error is `listening` and its port.
    bool StartListening(std::vector<std::string> arguments, const char* listening);

    int pid = -1;
    int pinnedCpu = -1;
    uint16_t port = 0;
    // Reads the server's log after its first line and drops it, so that a server that logs never
    // blocks on a full pipe.
    std::thread logReader;
    std::atomic<uint64_t> logBytes{0};
};

// A ping-pong request as sockperf's own client sends it (14 bytes, captured from that client);
// sockperf's server echoes it.
std::vector<uint8_t> SockperfPingRequest();

// A UDP socket bound to `address`, connected to the server at 127.0.0.1:serverPort.
int OpenFrom(const char* address, uint16_t serverPort);

// A port of 127.0.0.1 that was free a moment ago, for sockets of `socketType` (SOCK_DGRAM,
// SOCK_STREAM).
uint16_t FreeLoopbackPort(int socketType);

// The mean round trip in milliseconds of `samples` pings of a connected client to ombrix-server,
// timed with the steady clock; negative when the server does not answer.
double RawRoundTripMs(uint16_t serverPort, int samples);
