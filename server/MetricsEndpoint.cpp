/*
 * Answers HTTP scrapes with the figures that the UDP loop publishes. Start has Listen open the
 * socket and hands it to a libmicrohttpd daemon, whose own thread runs Answer for a request.
 * Answer asks StatusFor for the status, reads and formats the figures only for a 200, and leaves
 * the sending to Send. The daemon holds a plain pointer to the MetricsEndpoint, which must
 * therefore stay alive until its destructor has stopped the daemon.
 */
#include "MetricsEndpoint.h"

#include "MetricsText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int listenBacklog = 64;
constexpr const char* metricsType = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body,
                const char* type)
{
    // The library must copy the bytes: `body` may be a temporary that is gone when Send returns,
    // while the answer goes out later.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
    {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
    {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_GET);
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Queueing took a reference of its own, so this drops only Send's and the queued answer lives
    // on.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Answer(void* endpoint, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadBytes, void**)
{
    const unsigned status = MetricsEndpoint::StatusFor(method, url);
    if (status != MHD_HTTP_OK)
    {
        // A body sent along is left unread: the connection closes after the answer.
        *uploadBytes = 0;
        return Send(connection, status,
                    status == MHD_HTTP_NOT_FOUND ? "only /metrics is served\n"
                                                 : "only GET is answered\n",
                    "text/plain; charset=utf-8");
    }
    const auto& figures = static_cast<const MetricsEndpoint*>(endpoint)->figures;
    return Send(connection, status, FormatMetrics(figures.Read(), ReadProcessFigures()),
                metricsType);
}

// Returns a listening socket with its port in `bound`, or -1 with `error` set and no descriptor
// left open. `address` is expected in dotted-decimal form.
int Listen(const std::string& address, uint16_t port, uint16_t& bound, std::string& error)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("metrics socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets a restarted server bind its port again while old connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
        listen(fd, listenBacklog) != 0)
    {
        // The message is built before close(), which may overwrite errno.
        error =
            "metrics bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t length = sizeof(where);
    // Asked for port 0, the kernel chooses one, so the real number is read back: 0 may become
    // 40123. A fixed port comes back unchanged.
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    bound = ntohs(where.sin_port);
    return fd;
}
} // namespace

// The path is judged before the method: POST /other is 404, POST /metrics is 405. Both matches are
// exact, so /metrics/ is 404 and HEAD is 405.
unsigned MetricsEndpoint::StatusFor(const char* method, const char* url)
{
    if (std::strcmp(url, "/metrics") != 0)
    {
        return MHD_HTTP_NOT_FOUND;
    }
    return std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ? MHD_HTTP_OK
                                                         : MHD_HTTP_METHOD_NOT_ALLOWED;
}

bool MetricsEndpoint::Start(const std::string& address, uint16_t wanted, std::string& error)
{
    const int fd = Listen(address, wanted, port, error);
    if (fd < 0)
    {
        return false;
    }
    daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, &Answer, this,
                              MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
                              mostConnections, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, mostRequestBytes, MHD_OPTION_END);
    if (daemon == nullptr)
    {
        error = "the metrics endpoint did not start";
        close(fd);
        return false;
    }
    return true;
}

MetricsEndpoint::~MetricsEndpoint()
{
    if (daemon != nullptr)
    {
        // Closes the listening socket too.
        MHD_stop_daemon(daemon);
    }
}
