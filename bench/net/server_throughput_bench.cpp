// Echo throughput of ombrix-server on one core, on loopback with many clients, beside a bare
// recvmmsg/sendmmsg loop (batches of 32) and sockperf's UDP server under the same load in the
// same run. Each client keeps a few requests in flight and sends a new one for every answer; the
// figures are answers per second, the ratio of each round's to the bare loop's, and the server's
// context switches per thousand answers.
#include "LinkDatagram.h"
#include "server_process.h"
#include "spread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Clients are dealt out in turn, so 64 clients give 8 to a thread and 512 give 64.
constexpr int loadThreads = 8;
// Counted per client: 64 clients start with 512 requests on their way, 512 clients with 4096.
constexpr int inFlight = 8;
constexpr auto warmUp = std::chrono::milliseconds(300);
constexpr auto measured = std::chrono::milliseconds(1500);
// A client that hears nothing for this long has lost its requests and sends new ones.
constexpr int refillMs = 20;
constexpr int rounds = 5;

// The values double as indexes into `referenceNames` and into the rounds' results, so they must
// run from 0 without gaps.
enum class Reference
{
    OmbrixServer,
    BareLoop,
    Sockperf,
};
// Must keep the order of the enum: results are stored by position in this array but looked up by
// enum value.
constexpr Reference references[] = {Reference::OmbrixServer, Reference::BareLoop,
                                    Reference::Sockperf};
constexpr const char* referenceNames[] = {"ombrix-server", "bare recvmmsg loop", "sockperf"};

// The socket belongs to Measure, which closes it once the threads are done; Load only borrows it.
struct LoadClient
{
    int fd;
    std::vector<uint8_t> request;
};

// Connects to ombrix-server and returns the PING that the client will send; empty on failure.
std::vector<uint8_t> Connect(int fd)
{
    const LinkDatagram request = MakeLinkDatagram(CONNECT_REQUEST, linkToServer, linkNoNumber);
    send(fd, &request, sizeof(request), 0);
    pollfd wait{fd, POLLIN, 0};
    // Larger than the 6 bytes of a reply, so that a longer datagram shows its real length and is
    // refused instead of being cut to fit.
    uint8_t reply[16];
    // Numbers are hashes: any but -1, the refusal, is one.
    if (poll(&wait, 1, 5000) != 1 || recv(fd, reply, sizeof(reply), 0) != 6 ||
        ReadWireInt16(reply + linkRecipientOffset) == linkNoNumber)
    {
        return {};
    }
    // The number the server gave to this client goes into every ping.
    const LinkDatagram ping =
        MakeLinkDatagram(PING, linkToServer, ReadWireInt16(reply + linkRecipientOffset));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ping);
    return std::vector<uint8_t>(bytes, bytes + sizeof(ping));
}

// Drives its clients until `stop`; counts answers while `counting`.
void Load(std::vector<LoadClient>& clients, const std::atomic<bool>& counting,
          const std::atomic<bool>& stop, uint64_t& answers)
{
    // Entry i here belongs to `clients[i]`; the loop below relies on the two staying in step.
    std::vector<pollfd> waits;
    for (const LoadClient& client : clients)
    {
        waits.push_back({client.fd, POLLIN, 0});
        for (int i = 0; i < inFlight; ++i)
        {
            // Without waiting: a full send buffer loses this request but does not hold up the
            // thread's other clients.
            send(client.fd, client.request.data(), client.request.size(), MSG_DONTWAIT);
        }
    }
    uint8_t buffer[64];
    while (!stop.load(std::memory_order_relaxed))
    {
        // Returns 0 only if none of this thread's clients heard anything. The time limit also lets
        // the loop see `stop` when no answers come.
        const int ready = poll(waits.data(), waits.size(), refillMs);
        if (ready == 0)
        {
            // One request each is enough to get the exchange going again, as every answer brings
            // the next request.
            for (const LoadClient& client : clients)
            {
                send(client.fd, client.request.data(), client.request.size(), MSG_DONTWAIT);
            }
            continue;
        }
        const bool count = counting.load(std::memory_order_relaxed);
        for (size_t i = 0; i < waits.size(); ++i)
        {
            if ((waits[i].revents & POLLIN) == 0)
            {
                continue;
            }
            // Empties the socket before the next poll. Each answer is replaced by one request,
            // which keeps the number in flight level; the contents of the answer are not looked
            // at.
            while (recv(waits[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
            {
                answers += count ? 1 : 0;
                send(waits[i].fd, clients[i].request.data(), clients[i].request.size(),
                     MSG_DONTWAIT);
            }
        }
    }
}

// Voluntary and involuntary context switches of every thread of process `pid`.
double ContextSwitches(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // The kernel counts from the start of each thread, so a single reading means little; Measure
    // takes the difference of two. A process that has gone reads as 0.
    double switches = 0;
    DIR* directory = opendir(tasks.c_str());
    for (dirent* task = directory != nullptr ? readdir(directory) : nullptr; task != nullptr;
         task = readdir(directory))
    {
        std::ifstream status(tasks + "/" + task->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
        {
            // Position 0 makes rfind a test for a prefix. Both names are needed, since the second
            // does not begin with the first.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            {
                switches += std::atof(line.c_str() + line.find(':') + 1);
            }
        }
    }
    if (directory != nullptr)
    {
        closedir(directory);
    }
    return switches;
}

// The core the servers run on: OMBRIX_BENCH_CPU, or the last this process may use, which the
// load then leaves to them.
int ServerCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int cpu = -1;
    for (int i = 0; i < CPU_SETSIZE; ++i)
    {
        // Ends with the highest allowed index: with cores 0 to 3 allowed, 3.
        cpu = CPU_ISSET(i, &allowed) ? i : cpu;
    }
    const char* chosen = std::getenv("OMBRIX_BENCH_CPU");
    cpu = chosen != nullptr ? std::atoi(chosen) : cpu;
    // With a single core there is nothing to leave to the server: the mask would become empty,
    // which the kernel refuses, so load and server share that core.
    if (CPU_COUNT(&allowed) > 1)
    {
        CPU_CLR(cpu, &allowed);
        sched_setaffinity(0, sizeof(allowed), &allowed);
    }
    return cpu;
}

struct Round
{
    double answersPerSecond = 0;
    double switchesPerThousand = 0;
};

bool Start(ServerProcess& server, Reference reference)
{
    switch (reference)
    {
    case Reference::OmbrixServer:
        // Its clients ping at line rate, each echoed every time.
        return server.StartOmbrixServer({"--quiet", "--max-clients", "32767", "--max-per-address",
                                         "32767", "--connect-rate", "1000000", "--ping-interval-ms",
                                         "0"});
    case Reference::BareLoop:
        return server.StartBareLoop();
    case Reference::Sockperf:
        // The server gets the same request here that RequestOf later hands to the clients.
        return server.StartSockperfServer(SockperfPingRequest());
    }
    return false;
}

// An empty result means that the client could not connect. Only ombrix-server needs an exchange
// over `fd` first; the other two take a fixed request.
std::vector<uint8_t> RequestOf(Reference reference, int fd)
{
    switch (reference)
    {
    case Reference::OmbrixServer:
        return Connect(fd);
    case Reference::BareLoop:
    {
        // The same kind and size of datagram as ombrix-server's clients send. The bare loop gives
        // out no numbers, so 0 stands in the number's place.
        const LinkDatagram ping = MakeLinkDatagram(PING, linkToServer, 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ping);
        return std::vector<uint8_t>(bytes, bytes + sizeof(ping));
    }
    case Reference::Sockperf:
        return SockperfPingRequest();
    }
    return {};
}

// One round of the load against a fresh server of `reference` on `cpu`; false with `why`.
bool Measure(Reference reference, int clientCount, int cpu, Round& round, std::string& why)
{
    ServerProcess server;
    server.PinTo(cpu);
    if (!Start(server, reference))
    {
        why = std::string(referenceNames[int(reference)]) + " did not start";
        return false;
    }
    // One group for each thread, so no client is ever shared between threads.
    std::vector<std::vector<LoadClient>> groups(loadThreads);
    bool connected = true;
    for (int i = 0; i < clientCount; ++i)
    {
        const int fd = OpenFrom("127.0.0.1", server.Port());
        std::vector<uint8_t> request = RequestOf(reference, fd);
        // One failure spoils the round, but the remaining clients are still opened and stored, so
        // that the loop at the end closes them all.
        connected = connected && !request.empty();
        groups[size_t(i % loadThreads)].push_back({fd, request});
    }
    if (connected)
    {
        std::atomic<bool> counting{false};
        std::atomic<bool> stop{false};
        // Sized once and never grown, because each thread holds a reference to its own element.
        std::vector<uint64_t> answers(loadThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < loadThreads; ++t)
        {
            threads.emplace_back(Load, std::ref(groups[size_t(t)]), std::cref(counting),
                                 std::cref(stop), std::ref(answers[size_t(t)]));
        }
        std::this_thread::sleep_for(warmUp);
        // Both readings of the switches lie outside the timed span, so that walking /proc does not
        // lengthen it.
        const double switchesBefore = ContextSwitches(server.Pid());
        const auto start = std::chrono::steady_clock::now();
        counting = true;
        std::this_thread::sleep_for(measured);
        counting = false;
        // The time that really passed, since a sleep may last longer than asked.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double switches = ContextSwitches(server.Pid()) - switchesBefore;
        // Only after the second reading, so that the server is still under load while its switches
        // are read.
        stop = true;
        // The counts are plain integers written by the threads, so they may be read only after the
        // join.
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        uint64_t total = 0;
        for (uint64_t a : answers)
        {
            total += a;
        }
        // For example, 600000 answers in 1.5 s are 400000 per second, and 300 switches among them
        // are 0.5 per thousand.
        round.answersPerSecond = double(total) / seconds;
        round.switchesPerThousand = total > 0 ? switches * 1000.0 / double(total) : 0;
    }
    for (const std::vector<LoadClient>& group : groups)
    {
        for (const LoadClient& client : group)
        {
            close(client.fd);
        }
    }
    why = connected ? "" : "a client could not connect";
    return connected;
}

// Set by main before the benchmarks run, and only read afterwards.
int serverCpu = -1;

// One iteration is the whole comparison: 5 rounds of 3 servers, each loaded for 1.8 s with its
// warm-up, so at least 27 s for each client count.
void EchoThroughput(benchmark::State& state)
{
    const int clientCount = int(state.range(0));
    for (auto _ : state)
    {
        constexpr int count = int(std::size(references));
        std::vector<double> rate[count], ratio[count], switches[count];
        for (int r = 0; r < rounds; ++r)
        {
            Round round[count];
            for (int at = 0; at < count; ++at)
            {
                std::string why;
                if (!Measure(references[at], clientCount, serverCpu, round[at], why))
                {
                    // A failed measurement ends this client count altogether; the rounds already
                    // taken are not summed up.
                    state.SkipWithError(why.c_str());
                    return;
                }
            }
            // The ratio is taken within each round, so that a machine running slower for a while
            // affects both sides of it. With 400000 answers against the bare loop's 500000 it is
            // 0.8.
            const double bare = round[int(Reference::BareLoop)].answersPerSecond;
            for (int at = 0; at < count; ++at)
            {
                rate[at].push_back(round[at].answersPerSecond);
                ratio[at].push_back(round[at].answersPerSecond / bare);
                switches[at].push_back(round[at].switchesPerThousand);
            }
            std::printf("round %d, %d clients: ombrix-server %.0f, bare loop %.0f, sockperf %.0f "
                        "answers/s\n",
                        r + 1, clientCount, round[0].answersPerSecond, bare,
                        round[2].answersPerSecond);
        }
        std::printf("%d clients, every server on cpu %d, over %d rounds:\n", clientCount, serverCpu,
                    rounds);
        for (int at = 0; at < count; ++at)
        {
            const std::string name = referenceNames[at];
            PrintSpread((name + ": answers").c_str(), rate[at], "/s");
            PrintSpread((name + ": / bare loop").c_str(), ratio[at], "");
            PrintSpread((name + ": context switches").c_str(), switches[at], "per 1000");
        }
        // Index 0 is ombrix-server; only its medians are reported as counters.
        state.counters["ratio_to_bare_median"] = SpreadOf(ratio[0]).median;
        state.counters["switches_per_1000_median"] = SpreadOf(switches[0]).median;
    }
}

// Fixed at one iteration, because the rounds inside it already do the repeating.
BENCHMARK(EchoThroughput)->Arg(64)->Arg(512)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    // Before any thread, so that every thread of the load leaves the servers' core to them.
    serverCpu = ServerCpu();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
