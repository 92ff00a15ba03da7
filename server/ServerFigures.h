#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Every figure of the server, once, in the order of the metrics: its field; its metric's name,
// type and help (the help on the first row of a family only) and labels. A new figure is one row
// here.
#define OMBRIX_SERVER_FIGURES(X)                                                                   \
    X(clients, "ombrix_server_clients", "gauge", "Clients that hold a number now.", "")            \
    X(maxClients, "ombrix_server_clients_max", "gauge",                                            \
      "Numbers the client table holds at most (--max-clients).", "")                               \
    X(connects, "ombrix_server_connects_total", "counter",                                         \
      "Connect requests, and pings that took a number back, by outcome.", "{outcome=\"offered\"}") \
    X(repeatedConnects, "ombrix_server_connects_total", "", "", "{outcome=\"again\"}")             \
    X(connectsBack, "ombrix_server_connects_total", "", "", "{outcome=\"back\"}")                  \
    X(refused, "ombrix_server_connects_total", "", "", "{outcome=\"refused_full\"}")               \
    X(refusedAtCap, "ombrix_server_connects_total", "", "", "{outcome=\"refused_address_cap\"}")   \
    X(connectsLimited, "ombrix_server_connects_total", "", "", "{outcome=\"rate_limited\"}")       \
    X(firstsLimited, "ombrix_server_connects_total", "", "", "{outcome=\"first_rate_limited\"}")   \
    X(offersWithoutRoom, "ombrix_server_offers_without_room_total", "counter",                     \
      "Offers made while every place was offered or held, which a ping takes from the oldest "     \
      "offer.",                                                                                    \
      "")                                                                                          \
    X(offersTaken, "ombrix_server_offers_taken_total", "counter",                                  \
      "Pings that carried the number offered to their sender, which holds it from then on.", "")   \
    X(disconnects, "ombrix_server_disconnects_total", "counter",                                   \
      "Clients that gave their number back.", "")                                                  \
    X(timeouts, "ombrix_server_timeouts_total", "counter",                                         \
      "Clients whose number was freed after a silence longer than --timeout.", "")                 \
    X(echoes, "ombrix_server_echoes_total", "counter",                                             \
      "Pings echoed, to clients and to senders without a number.", "{to=\"client\"}")              \
    X(unknownEchoes, "ombrix_server_echoes_total", "", "", "{to=\"unknown\"}")                     \
    X(echoesLimited, "ombrix_server_echoes_rate_limited_total", "counter",                         \
      "Pings of senders without a number left unanswered over --unknown-echo-rate.", "")           \
    X(clientEchoesLimited, "ombrix_server_client_echoes_rate_limited_total", "counter",            \
      "Pings of clients left unanswered, faster than --ping-interval-ms allows.", "")              \
    X(wrongNumbers, "ombrix_server_wrong_numbers_total", "counter",                                \
      "Pings and disconnects that carried another number than their sender's, dropped.", "")       \
    X(unknownSenders, "ombrix_server_unknown_senders_total", "counter",                            \
      "Pings and disconnects from addresses that hold no number.", "")                             \
    X(malformed, "ombrix_server_malformed_datagrams_total", "counter",                             \
      "Datagrams dropped as malformed: a wrong length, kind or field.", "")                        \
    X(fromItself, "ombrix_server_own_endpoint_datagrams_total", "counter",                         \
      "Datagrams dropped as their source was the server's own address and port.", "")              \
    X(received, "ombrix_server_received_datagrams_total", "counter",                               \
      "Datagrams the server read from its socket.", "")                                            \
    X(kernelDrops, "ombrix_server_receive_queue_drops_total", "counter",                           \
      "Datagrams the kernel dropped because the socket's receive queue was full.", "")             \
    X(notSent, "ombrix_server_replies_not_sent_total", "counter",                                  \
      "Replies and echoes the server could not send.", "")                                         \
    X(logLinesLeftOut, "ombrix_server_log_lines_left_out_total", "counter",                        \
      "Log lines left out over the per-second limit of their kind.", "")                           \
    X(busyBuckets, "ombrix_server_rate_buckets_busy", "gauge",                                     \
      "Rate buckets that IP addresses drew on in the last second, of 16384 that they share.", "")

// What the server has done since it started: the core counts its events, the UDP loop the rest.
struct ServerFigures
{
#define OMBRIX_FIGURE_FIELD(field, ...) uint64_t field = 0;
    OMBRIX_SERVER_FIGURES(OMBRIX_FIGURE_FIELD)
#undef OMBRIX_FIGURE_FIELD
};

// One row of the table, as the metrics text reads it.
struct FigureRow
{
    uint64_t ServerFigures::*field;
    const char* name;
    const char* type;
    const char* help;
    const char* labels;
};

inline constexpr FigureRow figureRows[] = {
#define OMBRIX_FIGURE_ROW(field, ...) {&ServerFigures::field, __VA_ARGS__},
    OMBRIX_SERVER_FIGURES(OMBRIX_FIGURE_ROW)
#undef OMBRIX_FIGURE_ROW
};

// The stop summary's figures, "1 connects (0 again, 0 back), ..., 2 clients left".
std::string SummariseFigures(const ServerFigures& figures);

// The loop's figures as the metrics endpoint reads them. The loop alone writes, each field a
// relaxed atomic, so that a scrape never holds the loop up; a scrape may see one wake-up's figures
// half published, never a torn field.
class PublishedFigures
{
  public:
    void Publish(const ServerFigures& figures);
    ServerFigures Read() const;

  private:
    static constexpr int fieldCount = sizeof(ServerFigures) / sizeof(uint64_t);
    std::atomic<uint64_t> fields[fieldCount] = {};
};
