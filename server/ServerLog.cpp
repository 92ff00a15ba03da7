/*
 * Turns what the server did with each datagram into lines on standard error, and keeps a flood
 * from turning into a flood of lines. Outcome and Timeout choose a kind and a priority and hand
 * both to Line, which drops what the quiet and verbose settings silence, then charges that kind's
 * budget before LogClientEvent writes. Lines over budget are only counted, and Tick reports and
 * clears those counts. The caller supplies the clock as nowMs, which must not run backwards, and
 * has to keep calling Tick for the counts to appear.
 */
#include "ServerLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace
{
// "HH:MM:SS.mmm"
void FormatTimeOfDay(char* text, size_t size)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Integer division cuts nanoseconds down to whole milliseconds: 987654321 becomes 987, so the
    // field never rounds up to a fourth digit.
    std::snprintf(text, size, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
}

// systemd names the stream it connects to the journal in JOURNAL_STREAM, "device:inode"; standard
// error is that stream unless it was redirected since.
bool StandardErrorIsTheJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat error
    {
    };
    // Both numbers must match, since an inode number is unique only within its device. An unset or
    // malformed variable counts as no journal.
    return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
           fstat(2, &error) == 0 && error.st_dev == device && error.st_ino == inode;
}

const char* PrefixFor(LogPriority priority)
{
    // Worked out once, at the first line logged, and kept for the life of the process.
    static const bool journal = StandardErrorIsTheJournal();
    if (!journal)
    {
        return "";
    }
    switch (priority)
    {
    case LogPriority::Error:
        return "<3>";
    case LogPriority::Warning:
        return "<4>";
    case LogPriority::Info:
        return "<6>";
    case LogPriority::Debug:
        // Debug shares the return after the switch, which also gives the function a result for a
        // value outside the enum.
        break;
    }
    return "<7>";
}
} // namespace

void LogClientEvent(LogPriority priority, const char* event, int16_t number,
                    const Endpoint& endpoint, const char* note)
{
    char time[32];
    FormatTimeOfDay(time, sizeof(time));
    // One write per line, so that lines of a busy server never interleave.
    std::fprintf(stderr, "%s%s %s client %d %s%s%s\n", PrefixFor(priority), time, event,
                 int(number), FormatEndpoint(endpoint).c_str(), note[0] != '\0' ? " " : "", note);
}

void LogServerLine(LogPriority priority, const char* format, ...)
{
    // A longer message is cut to 511 characters; vsnprintf still ends it with a null.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%sombrix-server: %s\n", PrefixFor(priority), line);
}

namespace
{
struct KindOfLine
{
    const char* event;
    // Lines a second, and how many may come at once.
    double perSecond;
    double burst;
};

// In the order of ServerLog::Kind. A full table meets every request with a refusal: one line a
// second tells of them.
constexpr KindOfLine kindsOfLine[] = {
    {"connect", 100, 1000}, {"refuse", 1, 1},    {"disconnect", 100, 1000},
    {"timeout", 100, 1000}, {"ping", 100, 1000}, {"offer", 100, 1000},
};
} // namespace

// Each budget starts full, so a burst right after start-up is logged even when the caller's clock
// starts near zero.
ServerLog::ServerLog(bool quiet, bool verbose) : quiet(quiet), verbose(verbose)
{
    for (int kind = 0; kind < kinds; ++kind)
    {
        budgets[kind].lines = kindsOfLine[kind].burst;
    }
}

void ServerLog::Outcome(const ServerOutcome& outcome, const Endpoint& from, uint64_t nowMs)
{
    switch (outcome.event)
    {
    case ServerEvent::OfferTaken:
    case ServerEvent::ConnectedBack:
        Line(Kind::Connect, LogPriority::Info, outcome.number, from,
             outcome.event == ServerEvent::ConnectedBack ? "(back)" : "", nowMs);
        // The ping that takes a number is an echoed ping as well.
        Line(Kind::Ping, LogPriority::Debug, outcome.number, from, "", nowMs);
        return;
    case ServerEvent::ConnectedAgain:
        Line(Kind::Connect, LogPriority::Info, outcome.number, from, "(again)", nowMs);
        return;
    case ServerEvent::Refused:
        Line(Kind::Refuse, LogPriority::Warning, outcome.number, from, "(table full)", nowMs);
        return;
    case ServerEvent::Disconnected:
        Line(Kind::Disconnect, LogPriority::Info, outcome.number, from, "", nowMs);
        return;
    case ServerEvent::Echoed:
    case ServerEvent::EchoedUnknown:
        Line(Kind::Ping, LogPriority::Debug, outcome.number, from, "", nowMs);
        return;
    case ServerEvent::Offered:
    case ServerEvent::OfferedWithoutRoom:
        Line(Kind::Offer, LogPriority::Debug, outcome.number, from, "", nowMs);
        return;
    // The refusals that a flood makes are only counted.
    case ServerEvent::RefusedAtCap:
    case ServerEvent::ConnectLimited:
    case ServerEvent::FirstLimited:
    case ServerEvent::ClientEchoLimited:
    case ServerEvent::WrongNumber:
    case ServerEvent::FromItself:
    case ServerEvent::EchoLimited:
    case ServerEvent::UnknownSender:
    case ServerEvent::Malformed:
        // Returning before Line keeps these events out of leftOut too, so Tick does not report
        // them.
        return;
    }
}

void ServerLog::Timeout(int16_t number, const Endpoint& endpoint, uint64_t silentMs, uint64_t nowMs)
{
    char note[64];
    std::snprintf(note, sizeof(note), "(silent %.1f s)", double(silentMs) / 1000.0);
    Line(Kind::Timeout, LogPriority::Info, number, endpoint, note, nowMs);
}

void ServerLog::Line(Kind kind, LogPriority priority, int16_t number, const Endpoint& endpoint,
                     const char* note, uint64_t nowMs)
{
    // Tested before the budget, so a silenced line neither spends any of it nor counts as left
    // out.
    if (quiet || (priority == LogPriority::Debug && !verbose))
    {
        return;
    }
    const KindOfLine& of = kindsOfLine[int(kind)];
    Budget& budget = budgets[int(kind)];
    // Refills for the time since this kind's last attempt, up to its burst: connect at 100 a
    // second gains 25 lines in 250 ms. Fractions are kept, so a spent refuse budget tried every
    // 400 ms goes 0.4, 0.8, then 1, and the third line is written.
    budget.lines =
        std::min(of.burst, budget.lines + double(nowMs - budget.lastMs) * of.perSecond / 1000.0);
    // Moves on even when the line is then left out; otherwise the same stretch of time would be
    // credited again at the next attempt.
    budget.lastMs = nowMs;
    if (budget.lines < 1)
    {
        ++budget.leftOut;
        ++leftOutTotal;
        return;
    }
    budget.lines -= 1;
    LogClientEvent(priority, of.event, number, endpoint, note);
}

// Joins the counts that are not zero, as in "12 connect, 3 ping". The report goes straight to
// LogServerLine, so it spends no budget itself.
void ServerLog::Tick(uint64_t nowMs)
{
    if (nowMs - lastReportMs < 1000)
    {
        return;
    }
    std::string counts;
    for (int kind = 0; kind < kinds; ++kind)
    {
        if (budgets[kind].leftOut > 0)
        {
            counts += counts.empty() ? "" : ", ";
            counts += std::to_string(budgets[kind].leftOut) + " " + kindsOfLine[kind].event;
            budgets[kind].leftOut = 0;
        }
    }
    if (!counts.empty())
    {
        LogServerLine(LogPriority::Warning, "log lines left out over their limit: %s",
                      counts.c_str());
    }
    // Also set when there was nothing to tell, so a line left out just afterwards may wait about a
    // second for its report.
    lastReportMs = nowMs;
}
