// Bytes from a scraper to the real metrics endpoint over loopback, one connection each, ended by
// an empty line. The HTTP parser is libmicrohttpd's, outside the instrumentation; what this reaches
// is the endpoint's own answer and the library's handling of what it passes on. Checks that nothing
// crashes, that every answer is HTTP, that only a GET of /metrics is answered 200, and that the
// endpoint still answers a good request after each input.
#include "MetricsEndpoint.h"

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
void Require(bool holds, const char* what, const std::string& answer = {})
{
    if (!holds)
    {
        std::fprintf(stderr, "metrics_request_fuzz: %s; the answer was %zu bytes: %.200s\n", what,
                     answer.size(), answer.c_str());
        std::abort();
    }
}

uint16_t EndpointPort()
{
    static PublishedFigures figures;
    static MetricsEndpoint endpoint(figures);
    static const uint16_t port = [&]
    {
        std::string error;
        Require(endpoint.Start("127.0.0.1", 0, error), "the endpoint did not start");
        return endpoint.Port();
    }();
    return port;
}

// Connects `fd` to the endpoint. libFuzzer's timer signal may interrupt a connect that waits for
// the endpoint to accept; the connection then goes on, and its outcome is read when it is done.
bool ConnectToEndpoint(int fd)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(EndpointPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        return true;
    }
    if (errno != EINTR)
    {
        return false;
    }
    pollfd done{fd, POLLOUT, 0};
    while (poll(&done, 1, -1) < 0 && errno == EINTR)
    {
    }
    int error = 0;
    socklen_t length = sizeof(error);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    errno = error;
    return error == 0;
}

// What the endpoint answers to `request` within `patience`. A request that the library still
// waits on the rest of is left to the endpoint's idle time.
std::string Exchange(const std::string& request, timeval patience)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!ConnectToEndpoint(fd))
    {
        Require(false, "no connection to the endpoint", std::strerror(errno));
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char part[4096];
    for (;;)
    {
        const ssize_t got = recv(fd, part, sizeof(part), 0);
        if (got > 0)
        {
            answer.append(part, size_t(got));
        }
        else if (got == 0 || errno != EINTR)
        {
            break;
        }
    }
    close(fd);
    return answer;
}

constexpr timeval briefly{0, 100000};
constexpr timeval longer{MetricsEndpoint::idleSeconds + 5, 0};

// A good scrape's answer. While the endpoint is at its connection cap (connections of earlier
// inputs whose end it has not yet seen) it may close a new one unanswered, so that one is asked
// again, until the idle time has freed every place.
std::string Scrape()
{
    const std::string good =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(MetricsEndpoint::idleSeconds + 5);
    std::string answer = Exchange(good, longer);
    while (answer.empty() && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = Exchange(good, longer);
    }
    return answer;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string request = std::string(reinterpret_cast<const char*>(data), size) + "\r\n\r\n";
    const std::string answer = Exchange(request, briefly);
    Require(answer.empty() || answer.rfind("HTTP/1.", 0) == 0, "an answer that is not HTTP",
            answer);
    if (answer.find(" 200 ") == 8)
    {
        // Where the method and the path stand is the library's to say: it skips blank lines and
        // reads each token as a C string, up to a NUL byte. A 200 needs both, in that order.
        const size_t method = request.find("GET");
        Require(method != std::string::npos &&
                    request.find("/metrics", method) != std::string::npos,
                "a 200 to a request that is no GET of /metrics", answer);
    }
    const std::string metrics = Scrape();
    Require(metrics.rfind("HTTP/1.1 200 ", 0) == 0, "a good scrape not answered 200", metrics);
    Require(metrics.find("# TYPE ombrix_server_clients gauge\n") != std::string::npos,
            "a good scrape without the metrics", metrics);
    return 0;
}
