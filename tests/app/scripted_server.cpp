/*
 * Runs a UDP server on its own thread and answers six-byte datagrams by their kind. The
 * constructor starts the thread only once the port is bound, so a test should check Listening
 * first. Serve then loops until the destructor clears running and joins it. The counters and the
 * refusal switch are atomic because the test's thread uses them meanwhile.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerSettings.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

ScriptedServer::ScriptedServer() : socketFd(socket(AF_INET, SOCK_DGRAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(serverPort);
    inet_pton(AF_INET, serverAddressText, &address.sin_addr);
    // No SO_REUSEADDR: a port that another program holds must show as taken.
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        // Read errno before close, which may overwrite it.
        problem = std::strerror(errno);
        close(socketFd);
        socketFd = -1;
        return;
    }
    thread = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer()
{
    running = false;
    if (thread.joinable())
    {
        thread.join();
    }
    // Closed only after the join, so that Serve cannot poll a descriptor that is already gone.
    if (socketFd >= 0)
    {
        close(socketFd);
    }
}

void ScriptedServer::Serve()
{
    while (running)
    {
        pollfd ready{socketFd, POLLIN, 0};
        // The 20 ms limit bounds how long the destructor waits for the loop to look at running
        // again.
        if (poll(&ready, 1, 20) <= 0)
        {
            continue;
        }
        // Larger than a datagram of six bytes, so that a longer one shows its excess instead of
        // being cut to a valid size.
        uint8_t datagram[64];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(socketFd, datagram, sizeof datagram, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size != 6)
        {
            continue;
        }
        const int kind = datagram[0] | (datagram[1] << 8);
        if (kind == 1000)
        {
            ++connects;
            // Three 16-bit fields, low byte first: 0xE9 0x03 is 1001, and 0xFF 0xFF is -1.
            const uint8_t accepted[6] = {0xE9, 0x03, 0x01, 0x00, 0xFF, 0xFF};
            const uint8_t refused[6] = {0xE9, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
            const uint8_t* reply = refuseConnects ? refused : accepted;
            sendto(socketFd, reply, 6, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        else if (kind == 1002)
        {
            sendto(socketFd, datagram, 6, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        else if (kind == 1003)
        {
            ++disconnects;
        }
    }
}
