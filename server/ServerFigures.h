#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Every figure of the server, once, in the order of the metrics: its field; its metric's name,
// type and help (the help on the first row of a family only) and labels; its place in the stop
// summary (0 for none), the words there around its value, and whether the next row's value is
// added to it. A new figure is one row here.
#define OMBRIX_SERVER_FIGURES(X)                                                                   \
    X(clients, "ombrix_server_clients", "gauge", "Clients that hold a number now.", "", 16,        \
      ", %llu clients left", false)                                                                \
    X(maxClients, "ombrix_server_clients_max", "gauge",                                            \
      "Numbers the client table holds at most (--max-clients).", "", 0, "", false)                 \
    X(connects, "ombrix_server_connects_total", "counter",                                         \
      "Connect requests, and pings that took a number back, by outcome.", "{outcome=\"offered\"}", \
      1, "%llu connects", false)                                                                   \
    X(repeatedConnects, "ombrix_server_connects_total", "", "", "{outcome=\"again\"}", 2,          \
      " (%llu again", false)                                                                       \
    X(connectsBack, "ombrix_server_connects_total", "", "", "{outcome=\"back\"}", 3,               \
      ", %llu back)", false)                                                                       \
    X(refused, "ombrix_server_connects_total", "", "", "{outcome=\"refused_full\"}", 5,            \
      ", %llu refused", true)                                                                      \
    X(refusedAtCap, "ombrix_server_connects_total", "", "", "{outcome=\"refused_address_cap\"}",   \
      6, " (%llu at the address cap)", false)                                                      \
    X(connectsLimited, "ombrix_server_connects_total", "", "", "{outcome=\"rate_limited\"}", 7,    \
      ", %llu connects over the rate", false)                                                      \
    X(offersTaken, "ombrix_server_offers_taken_total", "counter",                                  \
      "Pings that carried the number offered to their sender, which holds it from then on.", "",   \
      4, ", %llu offers taken", false)                                                             \
    X(disconnects, "ombrix_server_disconnects_total", "counter",                                   \
      "Clients that gave their number back.", "", 8, ", %llu disconnects", false)                  \
    X(timeouts, "ombrix_server_timeouts_total", "counter",                                         \
      "Clients whose number was freed after a silence longer than --timeout.", "", 9,              \
      ", %llu timeouts", false)                                                                    \
    X(echoes, "ombrix_server_echoes_total", "counter",                                             \
      "Pings echoed, to clients and to senders without a number.", "{to=\"client\"}", 10,          \
      ", %llu echoes", false)                                                                      \
    X(unknownEchoes, "ombrix_server_echoes_total", "", "", "{to=\"unknown\"}", 13,                 \
      " (%llu echoed", false)                                                                      \
    X(echoesLimited, "ombrix_server_echoes_rate_limited_total", "counter",                         \
      "Pings of senders without a number left unanswered over --unknown-echo-rate.", "", 14,       \
      ", %llu over the rate)", false)                                                              \
    X(unknownSenders, "ombrix_server_unknown_senders_total", "counter",                            \
      "Pings and disconnects from addresses that hold no number.", "", 12,                         \
      ", %llu from unknown senders", false)                                                        \
    X(malformed, "ombrix_server_malformed_datagrams_total", "counter",                             \
      "Datagrams dropped as malformed: a wrong length, kind or field.", "", 15,                    \
      ", %llu malformed", false)                                                                   \
    X(received, "ombrix_server_received_datagrams_total", "counter",                               \
      "Datagrams the server read from its socket.", "", 0, "", false)                              \
    X(kernelDrops, "ombrix_server_receive_queue_drops_total", "counter",                           \
      "Datagrams the kernel dropped because the socket's receive queue was full.", "", 0, "",      \
      false)                                                                                       \
    X(notSent, "ombrix_server_replies_not_sent_total", "counter",                                  \
      "Replies and echoes the server could not send.", "", 11, ", %llu not sent", false)           \
    X(busyBuckets, "ombrix_server_rate_buckets_busy", "gauge",                                     \
      "Rate buckets that IP addresses drew on in the last second, of 16384 that they share.", "",  \
      0, "", false)

// What the server has done since it started: the core counts its events, the UDP loop the rest.
struct ServerFigures
{
#define OMBRIX_FIGURE_FIELD(field, ...) uint64_t field = 0;
    OMBRIX_SERVER_FIGURES(OMBRIX_FIGURE_FIELD)
#undef OMBRIX_FIGURE_FIELD
};

// One row of the table, as the metrics text and the stop summary read it.
struct FigureRow
{
    uint64_t ServerFigures::*field;
    const char* name;
    const char* type;
    const char* help;
    const char* labels;
    int summaryPlace;
    const char* summaryWords; // a printf format of the one value
    bool summaryPlusNext;
};

inline constexpr FigureRow figureRows[] = {
#define OMBRIX_FIGURE_ROW(field, ...) {&ServerFigures::field, __VA_ARGS__},
    OMBRIX_SERVER_FIGURES(OMBRIX_FIGURE_ROW)
#undef OMBRIX_FIGURE_ROW
};

// The stop summary's figures, "1 connects (0 again, ...), 2 clients left".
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
