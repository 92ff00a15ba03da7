#pragma once

#include "ServerFigures.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct MHD_Connection;
struct MHD_Daemon;

// GET /metrics over HTTP, served by libmicrohttpd on a thread of its own, from the figures that the
// UDP loop publishes. Other paths are answered 404, other methods 405. Connections, their request
// size and their time are capped, so that neither many nor slow clients cost the loop anything,
// and the connections of one address, so that it cannot keep the endpoint from another's scrape.
class MetricsEndpoint
{
  public:
    static constexpr unsigned mostConnections = 128;
    static constexpr unsigned mostPerAddress = 8;
    static constexpr unsigned idleSeconds = 5;
    // From its first byte to its answer, however steadily it sends: a connection still busy then
    // is closed.
    static constexpr std::chrono::seconds requestDeadline{5};
    // Request line and headers; a longer request is answered 431.
    static constexpr size_t mostRequestBytes = 16384;

    explicit MetricsEndpoint(const PublishedFigures& figures) : figures(figures) {}
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Listens on `address`:`port` (0 for any free one); false with `error` set when it cannot.
    // The caller blocks the signals it waits for before, so that the endpoint's thread never
    // takes them.
    bool Start(const std::string& address, uint16_t port, std::string& error);
    uint16_t Port() const { return port; }

    // The answer's status to a request of `method` for `url`, 200 for the metrics.
    static unsigned StatusFor(const char* method, const char* url);

    const PublishedFigures& figures;

    // The deadline's watch on each connection, from libmicrohttpd's thread.
    void Opened(MHD_Connection* connection, int fd);
    void Closed(MHD_Connection* connection);

  private:
    void Watch();

    MHD_Daemon* daemon = nullptr;
    uint16_t port = 0;

    std::mutex lock;
    std::condition_variable stopping;
    bool stop = false;
    struct Opening
    {
        int fd;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<MHD_Connection*, Opening> open;
    std::thread watcher;
};
