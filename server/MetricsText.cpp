/*
 * Builds the whole answer to a scrape in one string: the build info, a sample for each row of the
 * figures table in the table's order, then the process's figures. A family's header goes before
 * its samples, so rows that share a metric name must stand next to each other in the table.
 */
#include "MetricsText.h"

#include <cstdio>
#include <cstring>

namespace
{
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
        Line(name, labels, std::to_string(value));
    }

    // 15 significant digits keep a start time such as 1700000000.25 whole; plain "%g" would round
    // it to 1.7e+09.
    void Sample(const char* name, const char* labels, double value)
    {
        char number[64];
        std::snprintf(number, sizeof(number), "%.15g", value);
        Line(name, labels, number);
    }

    std::string text;

  private:
    // `labels` brings its own braces, as it follows the name directly.
    void Line(const char* name, const char* labels, const std::string& value)
    {
        text += name;
        text += labels;
        text += ' ';
        text += value;
        text += '\n';
    }
};

// The type of `value` picks the overload of Sample, so it must be uint64_t or double: an int
// converts to both equally well and does not compile.
template <class Value>
void One(Exposition& out, const char* name, const char* type, const char* help, Value value)
{
    out.Family(name, type, help);
    out.Sample(name, "", value);
}
} // namespace

std::string FormatMetrics(const ServerFigures& server, const ProcessFigures& process)
{
    Exposition out;
    out.Family("ombrix_server_build_info", "gauge", "The server's version, always 1.");
    out.Sample("ombrix_server_build_info", "{version=\"" OMBRIX_VERSION "\"}", uint64_t(1));
    const char* family = "";
    for (const FigureRow& row : figureRows)
    {
        // Compared by content, as equal literals need not share an address. The seven rows of
        // ombrix_server_connects_total get one header, from the first.
        if (std::strcmp(family, row.name) != 0)
        {
            out.Family(row.name, row.type, row.help);
            family = row.name;
        }
        out.Sample(row.name, row.labels, server.*row.field);
    }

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
    // 0 stands for no limit or an unread one, so the family is left out.
    if (process.maxDescriptors > 0)
    {
        One(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
            process.maxDescriptors);
    }
    return out.text;
}
