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
// Slow connections cannot fill the endpoint either: a connection that comes when all places are
// taken takes the place of the one that has waited longest for its request, and a scraper sends
// its request at once.
class MetricsEndpoint
{
  public:
    static constexpr unsigned mostConnections = 128;
    static constexpr unsigned mostPerAddress = 8;
    static constexpr unsigned idleSeconds = 5;
    // For a request's line and headers, from the connection's start or its last answer, however
    // steadily it sends: a connection still without them then is closed. A scraper sends its
    // request in one segment; this leaves room for a lost one to be sent again.
    static constexpr std::chrono::seconds headDeadline{2};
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

    // The watch on each connection, from libmicrohttpd's thread: opened, its request's head in,
    // its answer sent, closed.
    void Opened(MHD_Connection* connection, int fd);
    void HeadIn(MHD_Connection* connection);
    void Answered(MHD_Connection* connection);
    void Closed(MHD_Connection* connection);

  private:
    void Watch();
    // Closes the connection that has waited longest for a request's head, but for `kept`.
    void ShedLongestWaiting(MHD_Connection* kept);

    MHD_Daemon* daemon = nullptr;
    uint16_t port = 0;

    std::mutex lock;
    std::condition_variable stopping;
    bool stop = false;
    struct Watched
    {
        // -1 once it is shut, until libmicrohttpd closes it.
        int fd;
        bool waiting;
        std::chrono::steady_clock::time_point since;
    };
    std::unordered_map<MHD_Connection*, Watched> open;
    std::thread watcher;
};
