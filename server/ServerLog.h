#pragma once

#include "Endpoint.h"
#include "LinkRules.h"

#include <cstdint>

// How much a log line matters, as journald ranks it.
enum class LogPriority
{
    Error = 3,
    Warning = 4,
    Info = 6,
    Debug = 7,
};

// The server's log on standard error: one line per event. When standard error is the journal,
// each line leads with its priority, "<6>", which journald reads and strips.
void LogClientEvent(LogPriority priority, const char* event, int16_t number,
                    const Endpoint& endpoint, const char* note);
void LogServerLine(LogPriority priority, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Which events of clients the log tells of, and how often. Each kind of line has a budget a
// second with room for a burst, so that no sender, honest or not, can make the server write
// faster than a reader can follow or a disk can take; the lines over it are counted, and a line
// once a second says how many of each kind were left out.
class ServerLog
{
  public:
    ServerLog(bool quiet, bool verbose);

    // The line of one datagram's outcome, if there is one for it.
    void Outcome(const ServerOutcome& outcome, const Endpoint& from, uint64_t nowMs);
    void Timeout(int16_t number, const Endpoint& endpoint, uint64_t silentMs, uint64_t nowMs);
    // Tells of the lines left out, at most once a second.
    void Tick(uint64_t nowMs);

    uint64_t LeftOut() const { return leftOutTotal; }

  private:
    enum class Kind
    {
        Connect,
        Refuse,
        Disconnect,
        Timeout,
        Ping,
        Offer,
    };
    static constexpr int kinds = 6;

    struct Budget
    {
        double lines;
        uint64_t lastMs;
        uint64_t leftOut; // since the last report
    };

    void Line(Kind kind, LogPriority priority, int16_t number, const Endpoint& endpoint,
              const char* note, uint64_t nowMs);
    bool Admit(Kind kind, uint64_t nowMs);

    bool quiet;
    bool verbose;
    Budget budgets[kinds] = {};
    uint64_t leftOutTotal = 0;
    uint64_t lastReportMs = 0;
};
