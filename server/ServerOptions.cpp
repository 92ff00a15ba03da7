#include "ServerOptions.h"

#include "ClientTable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
enum class Takes
{
    Nothing,
    Text,
    Integer,
    Seconds,
};

struct Value
{
    std::string text;
    long long integer;
    uint64_t milliseconds;
};

struct KnownOption
{
    const char* name;
    Takes takes;
    long long lowest;
    long long highest;
    void (*apply)(ServerOptions& options, const Value& value);
};

constexpr long long mostSeconds = 86400;

const KnownOption knownOptions[] = {
    {"--bind", Takes::Text, 0, 0, [](ServerOptions& o, const Value& v) { o.bindAddress = v.text; }},
    {"--port", Takes::Integer, 0, 65535,
     [](ServerOptions& o, const Value& v) { o.port = uint16_t(v.integer); }},
    {"--max-clients", Takes::Integer, 1, ClientTable::largestTable,
     [](ServerOptions& o, const Value& v) { o.limits.maxClients = int(v.integer); }},
    {"--max-per-address", Takes::Integer, 1, ClientTable::largestTable,
     [](ServerOptions& o, const Value& v) { o.limits.maxPerAddress = int(v.integer); }},
    {"--connect-rate", Takes::Integer, 1, 1000000,
     [](ServerOptions& o, const Value& v) { o.limits.connectRate = unsigned(v.integer); }},
    {"--unknown-echo-rate", Takes::Integer, 0, 1000000,
     [](ServerOptions& o, const Value& v) { o.limits.unknownEchoRate = unsigned(v.integer); }},
    {"--timeout", Takes::Seconds, 0, mostSeconds,
     [](ServerOptions& o, const Value& v) { o.limits.timeoutMs = v.milliseconds; }},
    {"--echo-delay-ms", Takes::Integer, 0, 60000,
     [](ServerOptions& o, const Value& v) { o.echoDelayMs = uint64_t(v.integer); }},
    {"--quiet", Takes::Nothing, 0, 0, [](ServerOptions& o, const Value&) { o.quiet = true; }},
    {"--verbose", Takes::Nothing, 0, 0, [](ServerOptions& o, const Value&) { o.verbose = true; }},
    {"--help", Takes::Nothing, 0, 0, [](ServerOptions& o, const Value&) { o.help = true; }},
    {"-h", Takes::Nothing, 0, 0, [](ServerOptions& o, const Value&) { o.help = true; }},
};

const KnownOption* FindOption(const std::string& name)
{
    for (const KnownOption& known : knownOptions)
    {
        if (name == known.name)
        {
            return &known;
        }
    }
    return nullptr;
}

bool ReadInteger(const char* text, long long lowest, long long highest, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= lowest && value <= highest;
}

bool ReadSeconds(const char* text, uint64_t& milliseconds)
{
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > double(mostSeconds))
    {
        return false;
    }
    milliseconds = uint64_t(std::llround(seconds * 1000));
    return milliseconds > 0;
}

// Reads the option's value into `value`; false with `error` set when it does not fit.
bool ReadValue(const KnownOption& known, Value& value, std::string& error)
{
    const std::string name = known.name;
    switch (known.takes)
    {
    case Takes::Integer:
        if (!ReadInteger(value.text.c_str(), known.lowest, known.highest, value.integer))
        {
            error = name + " takes a number from " + std::to_string(known.lowest) + " to " +
                    std::to_string(known.highest);
            return false;
        }
        return true;
    case Takes::Seconds:
        if (!ReadSeconds(value.text.c_str(), value.milliseconds))
        {
            error = name + " takes seconds above 0, at most " + std::to_string(known.highest);
            return false;
        }
        return true;
    case Takes::Nothing:
    case Takes::Text:
        break;
    }
    return true;
}
} // namespace

const char* ServerUsage()
{
    return "usage: ombrix-server [options]\n"
           "UDP server for Ombrix clients: assigns client numbers, echoes pings.\n"
           "\n"
           "  --bind ADDRESS        IPv4 address to listen on, dotted-decimal, 0.0.0.0 for\n"
           "                        every interface (default 127.0.0.1)\n"
           "  --port PORT           UDP port, 0 for any free one (default 7531)\n"
           "  --max-clients N       clients served at once, 1 to 32767 (default 1024)\n"
           "  --max-per-address N   numbers that one IP address may hold, whatever its\n"
           "                        ports (default 16)\n"
           "  --connect-rate N      connect requests per second that one IP address may\n"
           "                        make; the rest are dropped unanswered (default 16)\n"
           "  --unknown-echo-rate N echoes per second to the senders of one IP address\n"
           "                        that hold no number, 0 for none (default 5)\n"
           "  --timeout SECONDS     free a client's number after this long without a\n"
           "                        datagram from it (default 15: three missed pings)\n"
           "  --echo-delay-ms N     hold every echo back N ms, 0 to 60000 (default 0)\n"
           "  --quiet               no log line per connect, disconnect and timeout\n"
           "  --verbose             also a log line per echoed ping\n"
           "  --help                this text\n"
           "\n"
           "Stops on SIGINT or SIGTERM with a summary line on standard error.\n";
}

bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        Value value{};
        const size_t equals = name.find('=');
        const bool valueGiven = name.rfind("--", 0) == 0 && equals != std::string::npos;
        if (valueGiven)
        {
            value.text = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const KnownOption* known = FindOption(name);
        if (known == nullptr)
        {
            error = "unknown option " + name;
            return false;
        }
        if (known->takes == Takes::Nothing && valueGiven)
        {
            error = name + " takes no value";
            return false;
        }
        if (known->takes != Takes::Nothing && !valueGiven)
        {
            if (i + 1 >= argc)
            {
                error = name + " needs a value";
                return false;
            }
            value.text = argv[++i];
        }
        if (!ReadValue(*known, value, error))
        {
            return false;
        }
        known->apply(options, value);
    }
    return true;
}
