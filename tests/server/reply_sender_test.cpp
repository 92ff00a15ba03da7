// The threads that send the server's answers, on real UDP sockets of loopback: what passes a
// lane's bound is counted as not sent, a newcomer's answer goes before the repeats that wait,
// and a finished sender sends everything it holds.
#include "ReplySender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

struct Socket
{
    Socket()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        timeval patience{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    }
    ~Socket() { close(fd); }

    // The recipient number of the next datagram, or a value no answer carries.
    int Next()
    {
        LinkDatagram datagram{};
        if (recv(fd, &datagram, sizeof(datagram), 0) != ssize_t(sizeof(datagram)))
        {
            return 1 << 20;
        }
        return ReadWireInt16(&datagram.recipient);
    }

    int fd;
    sockaddr_in address{};
};

Outgoing AnswerTo(const Socket& to, int16_t number)
{
    return {to.address, MakeLinkDatagram(CONNECT_REPLY, number, linkNoNumber)};
}

void WaitUntilDone(const ReplySender& sender)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sender.Done() && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(sender.Done());
}

TEST(ReplySender, CountsWhatPassesALanesBoundAsNotSentAndSendsTheRest)
{
    Socket server;
    Socket client;
    ReplySender sender(key);
    // Posted before the lanes run, so that the one lane of the client's endpoint holds them all.
    std::vector<Outgoing> answers(ReplySender::mostWaiting + 100, AnswerTo(client, 7));
    std::vector<bool> first(answers.size(), false);
    sender.Post(answers, first, 0);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(sender.NotSent(), 100u);
    EXPECT_EQ(sender.Waiting(), ReplySender::mostWaiting);
    sender.Start(server.fd);
    sender.Finish();
    WaitUntilDone(sender);
    EXPECT_EQ(sender.Waiting(), 0u);
    EXPECT_EQ(sender.NotSent(), 100u);
    EXPECT_EQ(client.Next(), 7);
}

TEST(ReplySender, SendsANewcomersAnswerBeforeTheRepeatsThatWait)
{
    constexpr int repeats = 100;
    Socket server;
    Socket client;
    ReplySender sender(key);
    // Few enough for the client's receive queue.
    std::vector<Outgoing> answers(repeats, AnswerTo(client, 7));
    std::vector<bool> first(answers.size(), false);
    answers.push_back(AnswerTo(client, 8));
    first.push_back(true);
    // The next answer to a first request from the same address in the same second goes with
    // the rest: only the first of them goes first.
    answers.push_back(AnswerTo(client, 9));
    first.push_back(true);
    sender.Post(answers, first, 5000);
    sender.Start(server.fd);
    sender.Finish();
    WaitUntilDone(sender);
    EXPECT_EQ(client.Next(), 8);
    for (int i = 0; i < repeats; ++i)
    {
        ASSERT_EQ(client.Next(), 7) << i;
    }
    EXPECT_EQ(client.Next(), 9);
    EXPECT_EQ(sender.NotSent(), 0u);
}

TEST(ReplySender, AbandonedCountsWhatItHeldAsNotSent)
{
    Socket server;
    Socket client;
    ReplySender sender(key);
    std::vector<Outgoing> answers(500, AnswerTo(client, 7));
    std::vector<bool> first(answers.size(), false);
    sender.Post(answers, first, 0);
    sender.Abandon();
    sender.Start(server.fd);
    WaitUntilDone(sender);
    EXPECT_EQ(sender.NotSent(), 500u);
}
} // namespace
