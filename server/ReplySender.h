#pragma once

#include "Outgoing.h"
#include "SipHash.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Sends the answers to connect requests on threads of their own, each endpoint's in the order they
// were posted. Under a flood, sending an answer costs the kernel more than reading a request does:
// the loop that reads must not wait on it, or the receive queue overflows and honest clients lose
// datagrams. Every queue is bounded; an answer past a bound is counted as not sent. A newcomer's
// one request goes before the repeats and before the answers to an address that asks often, so
// that a flood delays or drops its own answers first.
class ReplySender
{
  public:
    static constexpr unsigned lanes = 2;
    // Answers waiting at most in each of a lane's two queues, a few hundred milliseconds of work
    // under a flood, well within the 2 s a client waits for its reply.
    static constexpr size_t mostWaiting = size_t(1) << 14;
    // Answers a second to one address (by two keyed buckets) that go first. A flood from many
    // addresses sends each many more; a crowd behind one address gets the rest of its answers
    // after them, as soon as the host can send them.
    static constexpr unsigned firstPerAddress = 1;

    explicit ReplySender(const SipKey& key);
    ~ReplySender();
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    void Start(int fd);
    // Takes every answer of `answers`, which is left empty; `first[i]` tells whether the i-th
    // answers an endpoint's first request. Each lane's lock is taken once.
    void Post(std::vector<Outgoing>& answers, std::vector<bool>& first, uint64_t nowMs);
    // The lanes send what they hold and end; Abandon ends them at once, what they held counted as
    // not sent. Done once every lane has ended.
    void Finish();
    void Abandon();
    bool Done() const { return running.load() == 0; }
    size_t Waiting();
    uint64_t NotSent() const { return notSent.load(std::memory_order_relaxed); }

  private:
    struct Lane
    {
        std::mutex lock;
        std::condition_variable posted;
        bool finish = false;
        bool abandon = false;
        std::deque<Outgoing> first;
        std::deque<Outgoing> rest;
        std::thread thread;
    };

    // What one address (by its bucket) was sent in the current second.
    struct Source
    {
        uint16_t second; // the low bits of the second
        uint16_t answers;
    };

    void Run(Lane& lane);
    unsigned LaneOf(const sockaddr_in& to) const;
    bool FromQuietSource(const sockaddr_in& to, uint64_t nowMs);
    void Stop(bool abandon);

    SipKey key;
    int fd = -1;
    Lane lane[lanes];
    // Touched by Post only, on the loop's thread.
    std::vector<Source> sources;
    std::vector<Outgoing> posting[lanes][2];
    std::atomic<unsigned> running{0};
    std::atomic<uint64_t> notSent{0};
};
