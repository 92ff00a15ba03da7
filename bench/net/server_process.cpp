#include "server_process.h"

#include "LinkDatagram.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int guardMs = 5000;

// Sends one datagram and waits for one answer. False means silence for `patienceMs` or a receive
// error, such as a refused port reported on the connected socket; `received` is meaningful only on
// true.
bool Exchange(int fd, const void* request, size_t length, uint8_t* answer, size_t capacity,
              int patienceMs, ssize_t& received)
{
    send(fd, request, length, 0);
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, patienceMs) != 1)
    {
        return false;
    }
    received = recv(fd, answer, capacity, 0);
    return received >= 0;
}
} // namespace

uint16_t FreeLoopbackPort(int socketType)
{
    const int fd = socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port zero makes the kernel choose, and getsockname tells which port it chose. The
    // socket is then closed so that a server can bind the port itself; nothing reserves it in
    // between.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

int OpenFrom(const char* address, uint16_t serverPort)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    return fd;
}

std::vector<uint8_t> SockperfPingRequest()
{
    return {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0e};
}

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Spawn(const std::vector<std::string>& arguments, int* stderrRead)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
    {
        // The pointers borrow from `arguments`, which outlives the spawn call; the list must end
        // with a null pointer.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (stderrRead != nullptr)
    {
        if (pipe(pipeEnds) != 0)
        {
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    else
    {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (stderrRead != nullptr)
    {
        // The parent has to drop its copy of the write end, or reading the log would never reach
        // its end after the server exits.
        close(pipeEnds[1]);
        *stderrRead = pipeEnds[0];
    }
    if (!spawned)
    {
        // After a failed spawn the pid is not to be relied on; -1 keeps Stop from signalling it.
        pid = -1;
    }
    return spawned;
}

bool ServerProcess::StartListening(std::vector<std::string> arguments, const char* listening)
{
    if (pinnedCpu >= 0)
    {
        arguments.insert(arguments.begin(), {"taskset", "-c", std::to_string(pinnedCpu)});
    }
    int log = -1;
    if (!Spawn(arguments, &log))
    {
        return false;
    }
    // "LISTENING 127.0.0.1:PORT (...)".
    std::string line;
    char c = 0;
    pollfd wait{log, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, guardMs) == 1 &&
           read(log, &c, 1) == 1)
    {
        line += c;
    }
    logReader = std::thread(
        [this, log]
        {
            char rest[65536];
            for (ssize_t got; (got = read(log, rest, sizeof(rest))) > 0;)
            {
                logBytes += uint64_t(got);
            }
            close(log);
        });
    unsigned parsed = 0;
    const std::string format = std::string(listening) + " 127.0.0.1:%u";
    if (std::sscanf(line.c_str(), format.c_str(), &parsed) != 1)
    {
        Stop();
        return false;
    }
    port = uint16_t(parsed);
    return true;
}

bool ServerProcess::StartOmbrixServer(const std::vector<std::string>& options)
{
    const char* other = std::getenv("OMBRIX_BENCH_SERVER");
    std::vector<std::string> arguments = {other != nullptr ? other : OMBRIX_SERVER_PATH, "--port",
                                          "0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return StartListening(arguments, "ombrix-server: listening on");
}

bool ServerProcess::StartBareLoop()
{
    return StartListening({OMBRIX_BARE_LOOP_PATH}, "bare loop: listening on");
}

bool ServerProcess::StartSockperfServer(const std::vector<uint8_t>& probe)
{
    port = FreeLoopbackPort(SOCK_DGRAM);
    std::vector<std::string> arguments = {"sockperf",  "server", "-i",
                                          "127.0.0.1", "-p",     std::to_string(port)};
    if (pinnedCpu >= 0)
    {
        arguments.insert(arguments.begin(), {"taskset", "-c", std::to_string(pinnedCpu)});
    }
    if (!Spawn(arguments, nullptr))
    {
        return false;
    }
    const int fd = OpenFrom("127.0.0.1", port);
    uint8_t answer[64];
    ssize_t received = 0;
    bool up = false;
    // Until it listens, each probe comes back refused at once; so the probes are spaced out.
    for (int attempt = 0; attempt < 100 && !up; ++attempt)
    {
        up = Exchange(fd, probe.data(), probe.size(), answer, sizeof(answer), 50, received);
        if (!up)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    close(fd);
    if (!up)
    {
        Stop();
    }
    return up;
}

long ServerProcess::ResidentKb() const
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    long kb = -1;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr)
    {
        std::sscanf(line, "VmRSS: %ld kB", &kb);
    }
    if (status != nullptr)
    {
        std::fclose(status);
    }
    return kb;
}

// The process must end before the join, since the reader thread leaves its loop only when the pipe
// closes. Clearing the pid and joining once make a second call harmless, as when the destructor
// follows a failed start.
void ServerProcess::Stop()
{
    if (pid > 0)
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (logReader.joinable())
    {
        logReader.join();
    }
}

double RawRoundTripMs(uint16_t serverPort, int samples)
{
    const int fd = OpenFrom("127.0.0.1", serverPort);
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    uint8_t answer[64];
    ssize_t received = 0;
    if (!Exchange(fd, &request, sizeof(request), answer, sizeof(answer), guardMs, received) ||
        received != 6)
    {
        close(fd);
        return -1;
    }
    const int16_t number = ReadWireInt16(answer + linkRecipientOffset);
    const LinkDatagram ping = MakeLinkDatagram(PING, linkToServer, number);
    double totalMs = 0;
    for (int i = 0; i < samples; ++i)
    {
        const auto sent = std::chrono::steady_clock::now();
        if (!Exchange(fd, &ping, sizeof(ping), answer, sizeof(answer), guardMs, received))
        {
            close(fd);
            return -1;
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                .count();
    }
    const LinkDatagram goodbye = MakeLinkDatagram(DISCONNECT, linkToServer, number);
    send(fd, &goodbye, sizeof(goodbye), 0);
    close(fd);
    return totalMs / samples;
}
