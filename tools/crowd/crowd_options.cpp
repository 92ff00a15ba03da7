#include "crowd_options.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
constexpr int serverPort = 7531;
constexpr int mostClients = 10000;
constexpr int longestRunS = 3600;

// Whole numbers as an operator means them: decimal digits only, a leading zero no octal.
const CLI::Validator decimal(
    [](std::string& text)
    {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        {
            return std::string("takes decimal digits only: ") + text;
        }
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return std::string();
    },
    "");

bool ReadIpv4(const std::string& text, in_addr& address)
{
    // inet_pton takes dotted decimal only: no host names, no octal or hex parts.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// ADDRESS or ADDRESS:PORT, the address dotted-decimal and the port decimal digits.
std::string ReadServer(const std::string& text, sockaddr_in& server)
{
    std::string address = text;
    long port = serverPort;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        address = text.substr(0, colon);
        std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
        {
            return "the port of " + text + " is not a number from 1 to 65535";
        }
        port = std::stol(digits);
        if (port < 1 || port > 65535)
        {
            return "the port of " + text + " is not a number from 1 to 65535";
        }
    }
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (!ReadIpv4(address, server.sin_addr))
    {
        return address + " is not an IPv4 address in dotted-decimal form";
    }
    return "";
}
} // namespace

bool ReadCrowdOptions(int argc, char** argv, CrowdOptions& options, int& exitCode)
{
    CLI::App app{"ombrix-crowd: a crowd of Ombrix clients against a server, and what they met.\n"
                 "Each client speaks as the Ombrix client does: one connect request, a 2000 ms\n"
                 "wait for its number, a ping every 5000 ms, a disconnect at the end.",
                 "ombrix-crowd"};
    app.set_version_flag("--version", std::string("ombrix-crowd ") + OMBRIX_VERSION);
    std::string server;
    std::vector<std::string> from;
    app.add_option("ADDRESS", server, "The server, as A.B.C.D or A.B.C.D:PORT (port 7531 if none)")
        ->required();
    app.add_option("-n,--clients", options.clients, "Clients in the crowd")
        ->capture_default_str()
        ->transform(decimal)
        ->check(CLI::Range(1, mostClients));
    app.add_option("-t,--duration", options.durationS,
                   "Seconds from the first request to the disconnects")
        ->capture_default_str()
        ->transform(decimal)
        ->check(CLI::Range(1, longestRunS));
    app.add_option("--start-rate", options.startRate,
                   "Clients that send their request each second; 0 for all at once")
        ->capture_default_str()
        ->transform(decimal)
        ->check(CLI::Range(0, mostClients));
    app.add_option("--from", from,
                   "A local IPv4 address to send from; given more than once, the clients take "
                   "them in turn");
    app.add_option("--max-lost", options.maxLostPercent,
                   "Per cent of pings that may go unanswered in a run that passes")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 100.0));
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // CLI11 prints the message; any refusal ends with 2, as the server's do.
        exitCode = app.exit(e) == 0 ? 0 : 2;
        return false;
    }
    std::string problem = ReadServer(server, options.server);
    for (const std::string& text : from)
    {
        in_addr address;
        if (!ReadIpv4(text, address))
        {
            problem = "--from " + text + " is not an IPv4 address in dotted-decimal form";
            break;
        }
        options.from.push_back(address);
    }
    if (!problem.empty())
    {
        std::fprintf(stderr, "ombrix-crowd: %s\n", problem.c_str());
        exitCode = 2;
        return false;
    }
    options.progress = isatty(STDERR_FILENO) == 1;
    return true;
}
