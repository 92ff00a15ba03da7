#include "ServerOptions.h"

#include "ClientTable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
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
        seconds > 86400)
    {
        return false;
    }
    milliseconds = uint64_t(std::llround(seconds * 1000));
    return milliseconds > 0;
}
} // namespace

const char* ServerUsage()
{
    return "usage: ombrix-server [options]\n"
           "UDP server for Ombrix clients: assigns client numbers, echoes pings.\n"
           "\n"
           "  --bind ADDRESS        IPv4 address to listen on (default 127.0.0.1)\n"
           "  --port PORT           UDP port, 0 for any free one (default 7531)\n"
           "  --max-clients N       clients served at once, 1 to 32767 (default 1024)\n"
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
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }

        const bool takesValue = name == "--bind" || name == "--port" || name == "--max-clients" ||
                                name == "--timeout" || name == "--echo-delay-ms";
        if (!takesValue)
        {
            if (hasValue)
            {
                error = name + " takes no value";
                return false;
            }
            if (name == "--quiet")
            {
                options.quiet = true;
            }
            else if (name == "--verbose")
            {
                options.verbose = true;
            }
            else if (name == "--help" || name == "-h")
            {
                options.help = true;
            }
            else
            {
                error = "unknown option " + name;
                return false;
            }
            continue;
        }
        if (!hasValue)
        {
            if (i + 1 >= argc)
            {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        long long number = 0;
        if (name == "--bind")
        {
            options.bindAddress = value;
        }
        else if (name == "--port")
        {
            if (!ReadInteger(value.c_str(), 0, 65535, number))
            {
                error = "--port takes a number from 0 to 65535";
                return false;
            }
            options.port = uint16_t(number);
        }
        else if (name == "--max-clients")
        {
            if (!ReadInteger(value.c_str(), 1, ClientTable::largestTable, number))
            {
                error = "--max-clients takes a number from 1 to 32767";
                return false;
            }
            options.maxClients = int(number);
        }
        else if (name == "--timeout")
        {
            if (!ReadSeconds(value.c_str(), options.timeoutMs))
            {
                error = "--timeout takes seconds above 0, at most 86400";
                return false;
            }
        }
        else
        {
            if (!ReadInteger(value.c_str(), 0, 60000, number))
            {
                error = "--echo-delay-ms takes a number from 0 to 60000";
                return false;
            }
            options.echoDelayMs = uint64_t(number);
        }
    }
    return true;
}
