// A server on the client's fixed address and port that accepts every connect (or refuses every
// one, answering -1) and echoes pings, so that start-up gets through its handshake.
#pragma once

#include <atomic>
#include <thread>

class ScriptedServer
{
  public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool Listening() const { return socketFd >= 0; }
    // Why the port could not be bound, for the test's message.
    const char* Problem() const { return problem; }
    int Connects() const { return connects; }
    void RefuseConnects(bool refuse) { refuseConnects = refuse; }
    int Disconnects() const { return disconnects; }

  private:
    void Serve();

    int socketFd;
    std::atomic<bool> refuseConnects{false};
    const char* problem = "";
    std::atomic<bool> running{true};
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::thread thread;
};
