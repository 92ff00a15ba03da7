/*
 * Turns one reading of the server's and the process's figures into the text of a scrape.
 * FormatMetrics walks the figures in a fixed order and appends each family to an Exposition, whose
 * text it returns at the end. One covers a family with a single unlabelled sample, while families
 * with labels call Family once and then Sample for each label value. No state outlives a call, so
 * each scrape builds its text anew.
 */
#include "MetricsText.h"

#include <cstdio>

namespace
{
// Collects the text by appending, so the order of calls is the order of the output. Family has to
// come before its samples, and the samples of one family have to follow it without another family
// between them, as the format demands.
class Exposition
{
  public:
    // HELP and TYPE of a family, then its samples.
    void Family(const char* name, const char* type, const char* help)
    {
        text += "# HELP ";
        text += name;
        text += ' ';
        text += help;
        text += "\n# TYPE ";
        text += name;
        text += ' ';
        text += type;
        text += '\n';
    }

    void Sample(const char* name, const char* labels, uint64_t value)
    {
        // Whole numbers keep every digit. The double overload would print 1234567890123456 as
        // 1.23456789012346e+15.
        Line(name, labels, std::to_string(value));
    }

    void Sample(const char* name, const char* labels, double value)
    {
        char number[64];
        // Fifteen significant digits leave a start time of ten whole digits five decimals, and
        // print 0.1 as 0.1, where seventeen would give 0.10000000000000001.
        std::snprintf(number, sizeof(number), "%.15g", value);
        Line(name, labels, number);
    }

    std::string text;

  private:
    // `labels` is either empty or a complete group with its braces, and goes in without escaping:
    // the name, {to="client"} and 5 give one line with a single space before the 5.
    void Line(const char* name, const char* labels, const std::string& value)
    {
        text += name;
        text += labels;
        text += ' ';
        text += value;
        text += '\n';
    }
};

// The type of `value` picks the Sample overload: uint64_t prints as a whole number, double with
// its fraction. An int would fit both equally well and not compile.
template <class Value>
void One(Exposition& out, const char* name, const char* type, const char* help, Value value)
{
    out.Family(name, type, help);
    out.Sample(name, "", value);
}
} // namespace

std::string FormatMetrics(const ServerFigures& server, const ProcessFigures& process)
{
    const ServerCounters& c = server.counters;
    Exposition out;
    out.Family("ombrix_server_build_info", "gauge", "The server's version, always 1.");
    // The cast settles the overload, as a plain 1 would be ambiguous. The label is joined from
    // adjacent literals, so OMBRIX_VERSION has to be a string literal.
    out.Sample("ombrix_server_build_info", "{version=\"" OMBRIX_VERSION "\"}", uint64_t(1));
    One(out, "ombrix_server_clients", "gauge", "Clients that hold a number now.", server.clients);
    One(out, "ombrix_server_clients_max", "gauge",
        "Numbers the client table holds at most (--max-clients).", server.maxClients);

    // The outcomes share one name, so HELP and TYPE are written once and a sum over `outcome`
    // gives the total.
    const char* connects = "ombrix_server_connects_total";
    out.Family(connects, "counter",
               "Connect requests, and pings that took a lapsed number back, by outcome.");
    out.Sample(connects, "{outcome=\"assigned\"}", c.connects);
    out.Sample(connects, "{outcome=\"again\"}", c.repeatedConnects);
    out.Sample(connects, "{outcome=\"back\"}", c.connectsBack);
    out.Sample(connects, "{outcome=\"refused_full\"}", c.refused);
    out.Sample(connects, "{outcome=\"refused_address_cap\"}", c.refusedAtCap);
    out.Sample(connects, "{outcome=\"rate_limited\"}", c.connectsLimited);

    One(out, "ombrix_server_disconnects_total", "counter", "Clients that gave their number back.",
        c.disconnects);
    One(out, "ombrix_server_timeouts_total", "counter",
        "Clients whose number was freed after a silence longer than --timeout.", c.timeouts);

    const char* echoes = "ombrix_server_echoes_total";
    out.Family(echoes, "counter", "Pings echoed, to clients and to senders without a number.");
    out.Sample(echoes, "{to=\"client\"}", c.echoes);
    out.Sample(echoes, "{to=\"unknown\"}", c.unknownEchoes);
    // Kept apart from the echoes above, so that a sum over `to` counts only pings that were
    // answered.
    One(out, "ombrix_server_echoes_rate_limited_total", "counter",
        "Pings of senders without a number left unanswered over --unknown-echo-rate.",
        c.echoesLimited);
    One(out, "ombrix_server_unknown_senders_total", "counter",
        "Pings and disconnects from addresses that hold no number.", c.unknownSenders);
    One(out, "ombrix_server_malformed_datagrams_total", "counter",
        "Datagrams dropped as malformed: a wrong length, kind or field.", c.malformed);
    One(out, "ombrix_server_received_datagrams_total", "counter",
        "Datagrams the server read from its socket.", server.received);
    One(out, "ombrix_server_receive_queue_drops_total", "counter",
        "Datagrams the kernel dropped because the socket's receive queue was full.",
        server.kernelDrops);
    One(out, "ombrix_server_replies_not_sent_total", "counter",
        "Replies and echoes the server could not send.", server.notSent);
    One(out, "ombrix_server_rate_table_addresses", "gauge",
        "IP addresses whose connect and echo rates are kept apart now.", server.trackedAddresses);

    One(out, "process_start_time_seconds", "gauge",
        "Start time of the process since the Unix epoch in seconds.", process.startTimeSeconds);
    One(out, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.",
        process.cpuSeconds);
    One(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
        process.residentBytes);
    One(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
        process.virtualBytes);
    One(out, "process_open_fds", "gauge", "Number of open file descriptors.",
        process.openDescriptors);
    // 0 stands for no limit or one that could not be read. The family is then left out, as a
    // maximum of 0 would look like a limit already passed.
    if (process.maxDescriptors > 0)
    {
        One(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
            process.maxDescriptors);
    }
    return out.text;
}
