#pragma once

#include "ServerFigures.h"

#include <cstdint>
#include <string>

struct MHD_Daemon;

// GET /metrics over HTTP, served by libmicrohttpd on a thread of its own, from the figures that the
// UDP loop publishes. Other paths are answered 404, other methods 405. Connections, their request
// size and their time are capped, so that neither many nor slow clients cost the loop anything.
class MetricsEndpoint
{
  public:
    static constexpr unsigned mostConnections = 128;
    static constexpr unsigned idleSeconds = 5;
    // Request line and headers; a longer request is refused.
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

  private:
    MHD_Daemon* daemon = nullptr;
    uint16_t port = 0;
};
