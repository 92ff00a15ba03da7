/*
 * Post sorts answers by lane and by urgency on the caller's thread, then moves them into the
 * lanes' queues under each lane's lock. Each lane's thread takes them out in chunks, the first
 * queue before the rest, and sends with the lock released. Stop only sets flags and wakes the
 * threads, which end by themselves; the destructor joins them. Losses on either side add up in
 * `notSent`.
 */
#include "ReplySender.h"

#include <algorithm>

namespace
{
// Answers sent in one go: few enough that a newcomer's answer posted meanwhile waits little.
constexpr size_t chunk = 64;
// Enough that a flood from 70,000 addresses shares a given bucket one time in four: 1 MB.
constexpr size_t sourceBuckets = size_t(1) << 18;
// Waits this long at most for room in the send buffer before a chunk is given up.
constexpr int roomWaitMs = 10;
} // namespace

ReplySender::ReplySender(const SipKey& key) : key(key), sources(sourceBuckets, Source{0, 0}) {}

void ReplySender::Start(int socketFd)
{
    // Set before the threads start, which read it without a lock.
    fd = socketFd;
    for (Lane& each : lane)
    {
        // Counted before the thread exists, so that its decrement at the end cannot come first and
        // wrap the unsigned count.
        running.fetch_add(1);
        each.thread = std::thread(&ReplySender::Run, this, std::ref(each));
    }
}

// Without an earlier Abandon, the lanes still send what they hold, and the join waits for that.
ReplySender::~ReplySender()
{
    Stop(false);
    for (Lane& each : lane)
    {
        if (each.thread.joinable())
        {
            each.thread.join();
        }
    }
}

// The same address and port give the same lane, so a single thread sends an endpoint's answers.
unsigned ReplySender::LaneOf(const sockaddr_in& to) const
{
    const uint64_t endpoint = (uint64_t(to.sin_addr.s_addr) << 16) | to.sin_port;
    return unsigned(SipHash24(key, &endpoint, sizeof(endpoint)) % lanes);
}

bool ReplySender::FromQuietSource(const sockaddr_in& to, uint64_t nowMs)
{
    // Two buckets of the address, each counting every address that shares it: the fewer of the
    // two counts is the address's own unless both are shared, which for a flood from 70,000
    // addresses happens to one newcomer in twenty.
    const uint32_t address = to.sin_addr.s_addr;
    const uint64_t hash = SipHash24(key, &address, sizeof(address));
    const uint16_t second = uint16_t(nowMs / 1000);
    unsigned fewest = firstPerAddress + 1;
    for (const uint64_t bucket : {hash & (sourceBuckets - 1), (hash >> 32) & (sourceBuckets - 1)})
    {
        Source& source = sources[bucket];
        // A bucket starts over when it is next touched in another second, so nothing has to sweep
        // the table.
        if (source.second != second)
        {
            source = {second, 0};
        }
        // Held at firstPerAddress + 1, here 2, so that a flood cannot wrap the 16-bit count. An
        // address's second answer in a second finds both its buckets at 2 and is no longer quiet.
        source.answers = uint16_t(std::min<unsigned>(source.answers + 1u, firstPerAddress + 1u));
        fewest = std::min<unsigned>(fewest, source.answers);
    }
    return fewest <= firstPerAddress;
}

void ReplySender::Post(std::vector<Outgoing>& answers, std::vector<bool>& first, uint64_t nowMs)
{
    for (size_t i = 0; i < answers.size(); ++i)
    {
        // Repeats skip the count, so they do not use up their address's early answer.
        const bool early = first[i] && FromQuietSource(answers[i].to, nowMs);
        posting[LaneOf(answers[i].to)][early ? 0 : 1].push_back(answers[i]);
    }
    answers.clear();
    first.clear();
    for (unsigned at = 0; at < lanes; ++at)
    {
        std::vector<Outgoing>* queued = posting[at];
        if (queued[0].empty() && queued[1].empty())
        {
            continue;
        }
        Lane& to = lane[at];
        uint64_t dropped = 0;
        {
            const std::lock_guard<std::mutex> held(to.lock);
            std::deque<Outgoing>* into[2] = {&to.first, &to.rest};
            for (int which = 0; which < 2; ++which)
            {
                // The inner min keeps the subtraction from going below 0. With 16,380 waiting and
                // 10 posted, 4 are taken and the 6 newest dropped.
                const size_t room = mostWaiting - std::min(mostWaiting, into[which]->size());
                const size_t taken = std::min(room, queued[which].size());
                into[which]->insert(into[which]->end(), queued[which].begin(),
                                    queued[which].begin() + long(taken));
                dropped += queued[which].size() - taken;
            }
        }
        queued[0].clear();
        queued[1].clear();
        if (dropped > 0)
        {
            notSent.fetch_add(dropped, std::memory_order_relaxed);
        }
        // One thread waits on each lane, so one wake-up is enough; the lock is already free for
        // it.
        to.posted.notify_one();
    }
}

void ReplySender::Run(Lane& each)
{
    std::vector<Outgoing> sending;
    std::unique_lock<std::mutex> held(each.lock);
    for (;;)
    {
        each.posted.wait(held,
                         [&] { return each.finish || !each.first.empty() || !each.rest.empty(); });
        // Finish alone does not end a lane while answers wait; Abandon does, and counts them as
        // lost.
        if (each.abandon || (each.first.empty() && each.rest.empty()))
        {
            notSent.fetch_add(each.first.size() + each.rest.size(), std::memory_order_relaxed);
            each.first.clear();
            each.rest.clear();
            break;
        }
        // Chosen anew for each chunk, so a newcomer's answer waits for one chunk of the rest at
        // most.
        std::deque<Outgoing>& from = !each.first.empty() ? each.first : each.rest;
        const size_t count = std::min(from.size(), chunk);
        sending.assign(from.begin(), from.begin() + long(count));
        from.erase(from.begin(), from.begin() + long(count));
        // Sending can wait for buffer room, and Post must not be held up by that; `sending` is the
        // thread's own copy.
        held.unlock();
        const size_t dropped = SendDatagrams(fd, sending.data(), sending.size(), roomWaitMs);
        notSent.fetch_add(dropped, std::memory_order_relaxed);
        held.lock();
    }
    // Comes after the lane's losses are counted, so that whoever sees Done() also sees them in
    // NotSent().
    running.fetch_sub(1);
}

void ReplySender::Stop(bool abandon)
{
    for (Lane& each : lane)
    {
        {
            // Under the lock, so that the flags cannot change between a lane's check and its
            // sleep, which would lose the wake-up.
            const std::lock_guard<std::mutex> held(each.lock);
            each.finish = true;
            // Once set it stays: a later Finish or the destructor does not take an Abandon back.
            each.abandon = each.abandon || abandon;
        }
        each.posted.notify_one();
    }
}

void ReplySender::Finish()
{
    Stop(false);
}

void ReplySender::Abandon()
{
    Stop(true);
}

// Locks one lane at a time, so the sum is no single moment's, and a chunk being sent is not in it.
size_t ReplySender::Waiting()
{
    size_t waiting = 0;
    for (Lane& each : lane)
    {
        const std::lock_guard<std::mutex> held(each.lock);
        waiting += each.first.size() + each.rest.size();
    }
    return waiting;
}
