// Bytes from a scraper to the real metrics endpoint over loopback, one connection each, ended by
// an empty line. The HTTP parser is libmicrohttpd's, outside the instrumentation; what this reaches
// is the endpoint's own answer and the library's handling of what it passes on. Checks that nothing
// crashes, that every answer is HTTP, that only a GET of /metrics is answered 200, and that the
// endpoint still answers a good request after each input.
#include "MetricsEndpoint.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
void Require(bool holds)
{
    if (!holds)
    {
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
        Require(endpoint.Start("127.0.0.1", 0, error));
        return endpoint.Port();
    }();
    return port;
}

// What the endpoint answers to `request` within `patience`. A request that the library still
// waits on the rest of is left to the endpoint's idle time.
std::string Exchange(const std::string& request, timeval patience)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(EndpointPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Require(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char part[4096];
    for (ssize_t got; (got = recv(fd, part, sizeof(part), 0)) > 0;)
    {
        answer.append(part, size_t(got));
    }
    close(fd);
    return answer;
}

constexpr timeval briefly{0, 100000};
constexpr timeval longer{MetricsEndpoint::idleSeconds + 5, 0};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string request = std::string(reinterpret_cast<const char*>(data), size) + "\r\n\r\n";
    const std::string answer = Exchange(request, briefly);
    Require(answer.empty() || answer.rfind("HTTP/1.", 0) == 0);
    if (answer.find(" 200 ") == 8)
    {
        // The library hands the method over as a C string, so it ends at a NUL byte.
        const size_t start = request.find_first_not_of("\r\n");
        Require(start != std::string::npos);
        const std::string line = request.substr(start);
        const std::string method = line.substr(0, line.find(' '));
        Require(method.substr(0, method.find('\0')) == "GET");
        Require(line.find(" /metrics") < line.find('\n'));
    }
    const std::string good =
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::string metrics = Exchange(good, longer);
    Require(metrics.rfind("HTTP/1.1 200 ", 0) == 0);
    Require(metrics.find("# TYPE ombrix_server_clients gauge\n") != std::string::npos);
    return 0;
}
