/*
 * Serves the metrics over HTTP through libmicrohttpd and cuts connections that keep it waiting too
 * long for a request. Start opens the listening socket, hands it to the daemon and then starts the
 * watcher thread. The daemon's callbacks Notify, Answer and Completed report each connection's
 * progress, kept in `open` under `lock`, which the watcher reads as well. Connections are cut with
 * shutdown, not close, because the library owns their descriptors and closes them itself. The
 * destructor ends the watcher before the daemon.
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
// As many as the kernel queues (its somaxconn), so that connections that come faster than the
// endpoint takes them wait to be taken instead of having to send again a second later.
constexpr int listenBacklog = SOMAXCONN;
// A connection's memory: room for a request well past the limit, so that the endpoint itself can
// read it whole and answer 431, and for the answer.
constexpr size_t poolBytes = 4 * MetricsEndpoint::mostRequestBytes;
constexpr const char* metricsType = "text/plain; version=0.0.4; charset=utf-8";

// The library copies the body, so callers may pass a temporary string, as Answer does.
MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body,
                const char* type)
{
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
    {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    // HTTP requires a 405 answer to name the methods that are allowed.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
    {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_GET);
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference; a queued response keeps its own until it is sent.
    // It is needed when queueing fails too.
    MHD_destroy_response(response);
    return queued;
}

// Called once for each header. "Host: a" adds 4 + 2 + 1 + 2 = 9 bytes; a header without a value
// arrives as null and counts as empty.
MHD_Result CountHeader(void* total, MHD_ValueKind, const char* key, const char* value)
{
    // "key: value" and its line end.
    *static_cast<size_t*>(total) += std::strlen(key) + 2 + (value ? std::strlen(value) : 0) + 2;
    return MHD_YES;
}

// The request line and headers as they came, give or take the spaces around the values.
size_t RequestBytes(MHD_Connection* connection, const char* url, const char* method,
                    const char* version)
{
    // Two spaces, the line end and the blank line after the headers are added: "GET /metrics
    // HTTP/1.1" starts the total at 3 + 1 + 8 + 1 + 8 + 2 + 2 = 25.
    size_t total = std::strlen(method) + 1 + std::strlen(url) + 1 + std::strlen(version) + 2 + 2;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHeader, &total);
    return total;
}

MHD_Result Answer(void* endpoint, MHD_Connection* connection, const char* url, const char* method,
                  const char* version, const char*, size_t* uploadBytes, void**)
{
    // First of all, so that the watcher stops counting this connection as waiting before the
    // answer is made.
    static_cast<MetricsEndpoint*>(endpoint)->HeadIn(connection);
    if (RequestBytes(connection, url, method, version) > MetricsEndpoint::mostRequestBytes)
    {
        *uploadBytes = 0;
        return Send(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                    "the request line and headers pass 16 KiB\n", "text/plain; charset=utf-8");
    }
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

// A kept-alive connection may send another request, so after each one it counts as waiting again,
// from now.
void Completed(void* endpoint, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
{
    static_cast<MetricsEndpoint*>(endpoint)->Answered(connection);
}

void Notify(void* endpoint, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto* watched = static_cast<MetricsEndpoint*>(endpoint);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
    {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // With -1 the connection is still counted in `open`, but is never shut from here.
        watched->Opened(connection, info != nullptr ? info->connect_fd : -1);
    }
    else
    {
        watched->Closed(connection);
    }
}

// Returns the listening descriptor, or -1 with `error` set and nothing left open.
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
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
        listen(fd, listenBacklog) != 0)
    {
        // Built before close, which may change errno.
        error =
            "metrics bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Asked back from the kernel, because with port 0 it picks a free one.
    socklen_t length = sizeof(where);
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    bound = ntohs(where.sin_port);
    return fd;
}
} // namespace

// The path is judged before the method: POST to /other gets 404, POST to /metrics 405. HEAD to
// /metrics gets 405 as well.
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
    // Strict: an HTTP/1.1 request without Host is answered 400.
    daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, &Answer, this, MHD_OPTION_LISTEN_SOCKET,
        fd, MHD_OPTION_CONNECTION_LIMIT, mostConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        mostPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, poolBytes, MHD_OPTION_NOTIFY_CONNECTION, &Notify, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Completed, this, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_END);
    // Only a daemon that started takes over the listening socket, so on failure it is closed here.
    if (daemon == nullptr)
    {
        error = "the metrics endpoint did not start";
        close(fd);
        return false;
    }
    // Started last, so that no failed start leaves a thread to be joined.
    watcher = std::thread(&MetricsEndpoint::Watch, this);
    return true;
}

void MetricsEndpoint::Opened(MHD_Connection* connection, int fd)
{
    const std::lock_guard<std::mutex> held(lock);
    // The time runs from the opening, so a connection that never sends anything is cut too.
    open[connection] = Watched{fd, true, std::chrono::steady_clock::now()};
    // libmicrohttpd takes no more connections until one of these closes.
    if (open.size() >= mostConnections)
    {
        ShedLongestWaiting(connection);
    }
}

void MetricsEndpoint::HeadIn(MHD_Connection* connection)
{
    const std::lock_guard<std::mutex> held(lock);
    if (const auto found = open.find(connection); found != open.end())
    {
        found->second.waiting = false;
    }
}

void MetricsEndpoint::Answered(MHD_Connection* connection)
{
    const std::lock_guard<std::mutex> held(lock);
    if (const auto found = open.find(connection); found != open.end())
    {
        found->second.waiting = true;
        found->second.since = std::chrono::steady_clock::now();
    }
}

// The caller must hold `lock`. Passes over the connection just opened, those whose request is
// being answered and those already shut; if none is left, it does nothing. Of connections waiting
// for 1, 4 and 2 seconds, the one at 4 is shut.
void MetricsEndpoint::ShedLongestWaiting(MHD_Connection* kept)
{
    Watched* longest = nullptr;
    for (auto& [connection, watched] : open)
    {
        if (connection != kept && watched.fd >= 0 && watched.waiting &&
            (longest == nullptr || watched.since < longest->since))
        {
            longest = &watched;
        }
    }
    // The endpoint's thread sees the end of the stream and closes the connection.
    if (longest != nullptr)
    {
        shutdown(longest->fd, SHUT_RDWR);
        // Marks it as shut, so that the next call picks another. The entry itself stays until
        // Closed removes it.
        longest->fd = -1;
    }
}

void MetricsEndpoint::Closed(MHD_Connection* connection)
{
    // Under the lock, so that the watcher never shuts a descriptor that was closed and reused.
    const std::lock_guard<std::mutex> held(lock);
    open.erase(connection);
}

// Looks every 100 ms, so a connection may outlast `headDeadline` by about that much. The wait
// releases `lock` and takes it again before each pass, so the callbacks are held up only while a
// pass runs.
void MetricsEndpoint::Watch()
{
    std::unique_lock<std::mutex> held(lock);
    while (!stopping.wait_for(held, std::chrono::milliseconds(100), [this] { return stop; }))
    {
        const auto due = std::chrono::steady_clock::now() - headDeadline;
        for (auto& [connection, watched] : open)
        {
            if (watched.waiting && watched.since < due && watched.fd >= 0)
            {
                shutdown(watched.fd, SHUT_RDWR);
                watched.fd = -1;
            }
        }
    }
}

MetricsEndpoint::~MetricsEndpoint()
{
    if (watcher.joinable())
    {
        {
            // Set under the lock, so that the watcher cannot miss it between testing `stop` and
            // going to sleep. The inner scope gives the lock back before the join, as the watcher
            // needs it to return.
            const std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        stopping.notify_one();
        watcher.join();
    }
    // Stopping the daemon can still call Closed, which uses `lock` and `open`; both live until
    // this body ends.
    if (daemon != nullptr)
    {
        // Closes the listening socket too.
        MHD_stop_daemon(daemon);
    }
}
