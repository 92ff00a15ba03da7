#pragma once

#include "LinkDatagram.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <vector>

struct Outgoing
{
    sockaddr_in to;
    LinkDatagram datagram;
};

// Sends the server's replies and echoes on threads of their own, each endpoint's in the order they
// were posted. Under a flood, sending a reply costs the kernel more than reading a request does:
// the loop that reads must not wait on it, or the receive queue overflows and honest clients lose
// datagrams; and echoes go first, so that clients' pings do not wait behind the answers to a
// flood's requests.
class ReplySender
{
  public:
    static constexpr unsigned lanes = 2;
    // Answers to requests waiting at most in a lane, a few hundred milliseconds of work under a
    // flood, well within the 2 s a client waits for its reply; past them, new ones are
    // dropped and counted as not sent.
    static constexpr size_t mostWaiting = size_t(1) << 14;

    ReplySender() = default;
    ~ReplySender();
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    void Start(int fd);
    // Takes every datagram of `outbox`, which is left empty.
    void Post(std::vector<Outgoing>& outbox);
    uint64_t NotSent() const { return notSent.load(std::memory_order_relaxed); }

  private:
    struct Lane
    {
        std::mutex lock;
        std::condition_variable posted;
        bool stop = false;
        std::vector<Outgoing> echoes;
        std::deque<Outgoing> answers;
        std::thread thread;
    };

    void Run(Lane& lane);
    void Send(const std::vector<Outgoing>& sending);

    int fd = -1;
    Lane lane[lanes];
    std::atomic<uint64_t> notSent{0};
};
