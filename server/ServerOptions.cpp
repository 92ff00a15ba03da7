/*
 * Builds the server's options from the command line, an optional configuration file and the
 * environment. Three checks go over the raw arguments first, for cases to be settled before CLI11
 * parses; then CLI11 parses, running the ValueChecks validators on each value and storing results
 * in the caller's ServerOptions. Values that need another form, the timeout and the metrics
 * address, pass through local variables and are converted after a successful parse. Each refusal
 * ends in one logged line and exit code 2.
 */
#include "ServerOptions.h"

#include "ClientTable.h"
#include "ServerLog.h"
#include "ServerOptionValues.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/stat.h>

namespace
{
constexpr long long mostSeconds = 86400;
// A file of exactly this size is still taken.
constexpr off_t mostConfigBytes = 1 << 20;

// The server's checks of option values, for CLI11 to run. A refusal keeps the server's own
// message, which names the option, so that it is shown as it is, whatever CLI11 makes of it.
class ValueChecks
{
  public:
    // The lambda copies the name and the bounds, because CLI11 runs it during the parse, long
    // after this call has returned. The accepted number is written back as plain decimal, so "010"
    // reaches the conversion as "10"; that works only when the validator is attached with
    // transform, as check throws changes to the text away.
    CLI::Validator Integer(const std::string& name, long long lowest, long long highest)
    {
        return Check(
            [=](std::string& text)
            {
                long long value = 0;
                if (!ReadInteger(text, lowest, highest, value))
                {
                    return name + " takes a number from " + std::to_string(lowest) + " to " +
                           std::to_string(highest);
                }
                // CLI11's own conversion reads a leading zero as octal.
                text = std::to_string(value);
                // To CLI11 an empty string from a validator means that the value is accepted.
                return std::string();
            });
    }

    CLI::Validator Seconds(const std::string& name)
    {
        return Check(
            [=](std::string& text)
            {
                double seconds = 0;
                if (!ReadSeconds(text, mostSeconds, seconds))
                {
                    return name + " takes seconds above 0, at most " + std::to_string(mostSeconds);
                }
                // Written back with six decimals, "0.25" as "0.250000", which keeps every whole
                // millisecond.
                text = std::to_string(seconds);
                return std::string();
            });
    }

    CLI::Validator BindAddress()
    {
        return Check(
            [](std::string& text)
            {
                if (!IsDottedDecimal(text))
                {
                    return "--bind takes an IPv4 address in dotted-decimal form, such as "
                           "127.0.0.1 or 0.0.0.0, not a host name: " +
                           text;
                }
                // Comes second because IsBroadcastOrMulticast relies on text that is known to be
                // dotted-decimal.
                if (IsBroadcastOrMulticast(text))
                {
                    return "--bind takes an address of this host, not a broadcast or multicast "
                           "address: " +
                           text;
                }
                return std::string();
            });
    }

    // "ADDRESS:PORT", or empty for none.
    CLI::Validator MetricsAddress()
    {
        return Check(
            [](std::string& text)
            {
                // Both are scratch: this only judges the text, and ReadServerOptions splits it
                // again after the parse.
                std::string address;
                uint16_t port = 0;
                if (text.empty() || ReadListenAddress(text, address, port))
                {
                    return std::string();
                }
                return "--metrics takes ADDRESS:PORT, the address an IPv4 address in "
                       "dotted-decimal form, such as 127.0.0.1 or 0.0.0.0, not a host name, the "
                       "port 0 to 65535: " +
                       text;
            });
    }

    // The first refusal, empty when every value was taken.
    const std::string& Refusal() const { return refusal; }

  private:
    // Wraps a check so that its message is remembered as well as returned. The wrapper holds this
    // object's address, so the ValueChecks must stay where it is until the parse is over.
    CLI::Validator Check(std::function<std::string(std::string&)> check)
    {
        return CLI::Validator(
            [this, check](std::string& text)
            {
                std::string refused = check(text);
                // Only the first message is kept; accepted values assign an empty string and so
                // leave the way open for a later refusal.
                if (refusal.empty())
                {
                    refusal = refused;
                }
                return refused;
            },
            "");
    }

    std::string refusal;
};

// CLI11 reads a flag's value from a configuration file, "quiet = true"; on the command line a flag
// stands alone, as it always has.
bool FlagGivenAValue(const CLI::App& app, int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        // rfind with position 0 is a "starts with" test. Arguments without leading dashes are
        // values and are passed over.
        if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
        {
            continue;
        }
        const std::string name = argument.substr(0, equals);
        const CLI::Option* const option = app.get_option_no_throw(name);
        // An expected maximum of 0 items marks a flag: "--quiet=true" is refused here, while
        // "--port=80" goes on. An unknown name gives a null option and is left for the parse.
        if (option != nullptr && option->get_items_expected_max() == 0)
        {
            error = name + " takes no value";
            return true;
        }
    }
    return false;
}

// An option that takes a value, given last with none or as "--name=" with an empty one.
bool ValueMissing(const CLI::App& app, int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool last = i + 1 == argc;
        // Requires the first '=' to be the final character and at least one character of a name,
        // so "--port=" counts and "--=" does not.
        const bool empty = argument.size() > 3 && argument.back() == '=' &&
                           argument.find('=') == argument.size() - 1;
        // Only the last argument can be known to lack a value from its position; an option with
        // something after it is left to CLI11.
        if (argument.rfind("--", 0) != 0 || !(last || empty))
        {
            continue;
        }
        // A last argument such as "--port=80" keeps its whole text as the name, matches no option
        // and so passes.
        const std::string name = empty ? argument.substr(0, argument.size() - 1) : argument;
        const CLI::Option* const option = app.get_option_no_throw(name);
        if (option != nullptr && option->get_items_expected_min() > 0)
        {
            error = name + " needs a value";
            return true;
        }
    }
    return false;
}

// The file that --config names, checked before CLI11 reads it: given once, a regular file, at most
// 1 MiB, so that a device or a huge file is refused instead of read without end.
bool ConfigRefused(int argc, char** argv, std::string& error)
{
    std::string path;
    int given = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--config" && i + 1 < argc)
        {
            // Steps over the path as well, so that a path which itself looks like "--config=x" is
            // not counted as a second file.
            path = argv[++i];
        }
        else if (argument.rfind("--config=", 0) == 0)
        {
            // 9 is the length of "--config=".
            path = argument.substr(9);
        }
        else
        {
            continue;
        }
        // Stops at the second one; the last-value rule that the other options follow would
        // silently ignore the first file.
        if (++given == 2)
        {
            error = "--config is given twice; one file is read";
            return true;
        }
    }
    struct stat file
    {
    };
    if (given == 0)
    {
        return false;
    }
    // stat follows symbolic links, so a link to a regular file is accepted. An empty path fails
    // here and is refused.
    if (stat(path.c_str(), &file) != 0)
    {
        error = "--config " + path + ": " + std::strerror(errno);
        return true;
    }
    if (!S_ISREG(file.st_mode))
    {
        error = "--config takes a regular file: " + path;
        return true;
    }
    if (file.st_size > mostConfigBytes)
    {
        error = "--config takes a file of at most 1 MiB: " + path + " holds " +
                std::to_string(file.st_size) + " bytes";
        return true;
    }
    return false;
}

} // namespace

// True means that the server should start, and exitCode is then left alone. False means that the
// process should end with exitCode, 0 after help or version and 2 after a refusal; options may be
// partly filled by then. The values already in options on entry serve as the defaults, and the
// help text shows them.
bool ReadServerOptions(int argc, char** argv, ServerOptions& options, int& exitCode)
{
    CLI::App app("UDP server for Ombrix clients: assigns client numbers, echoes pings.",
                 "ombrix-server");
    app.get_formatter()->column_width(34);
    app.footer("Stops on SIGINT or SIGTERM with a summary line on standard error.");
    app.set_help_flag("-h,--help", "print this text and exit");
    app.set_version_flag("--version", "ombrix-server " OMBRIX_VERSION,
                         "print the version and exit");
    app.set_config("--config", "",
                   "read options from FILE too: one `name = value` a line, the long name "
                   "without its dashes, # for comments; the command line wins")
        ->type_name("FILE");
    // An unknown name in the file raises ConfigError, so a misspelt setting stops the start
    // instead of being ignored.
    app.allow_config_extras(CLI::config_extras_mode::error);
    // Unknown arguments are collected in remaining() instead of raising an error, which lets the
    // code after the parse word the refusal itself.
    app.allow_extras();
    // An option given twice takes its last value, so that a command line can override its start.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Declared outside the try block because the validators point to it during the parse and the
    // last catch reads its refusal.
    ValueChecks checks;
    ServerLimits& limits = options.limits;
    // The option is in seconds but the limit in milliseconds: 16000 is offered as 16 and turned
    // back after the parse.
    double timeoutSeconds = double(limits.timeoutMs) / 1000.0;
    std::string metrics;
    // Options added from here on inherit the last-value policy, since CLI11 copies its defaults
    // into an option when it is added. This one uses check, not transform, because its text is not
    // rewritten.
    app.add_option("--bind", options.bindAddress,
                   "IPv4 address to listen on, dotted-decimal, 0.0.0.0 for every interface")
        ->type_name("ADDRESS")
        ->capture_default_str()
        ->check(checks.BindAddress());
    app.add_flag("--freebind", options.freebind,
                 "bind --bind's address even before this host has it, and serve it once it "
                 "comes (IP_FREEBIND), for an address that comes up after the server starts");
    // transform lets the number that Integer wrote back replace the text before CLI11 converts it.
    app.add_option("--port", options.port, "UDP port, 0 to 65535, 0 for any free one")
        ->type_name("PORT")
        ->capture_default_str()
        ->transform(checks.Integer("--port", 0, 65535));
    // The help text and the check take their upper bound from the same constant, so the two cannot
    // drift apart.
    app.add_option("--max-clients", limits.maxClients,
                   "clients served at once, 1 to " + std::to_string(ClientTable::largestTable))
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--max-clients", 1, ClientTable::largestTable));
    app.add_option("--max-per-address", limits.maxPerAddress,
                   "numbers that one IP address may hold, whatever its ports, 1 to " +
                       std::to_string(ClientTable::largestTable))
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--max-per-address", 1, ClientTable::largestTable));
    app.add_option("--connect-rate", limits.connectRate,
                   "connect requests per second that one IP address may make, 1 to 1000000; the "
                   "rest are dropped unanswered")
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--connect-rate", 1, 1000000));
    app.add_option("--unknown-echo-rate", limits.unknownEchoRate,
                   "echoes per second to the senders of one IP address that hold no number, 0 "
                   "to 1000000, 0 for none")
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--unknown-echo-rate", 0, 1000000));
    app.add_option("--timeout", timeoutSeconds,
                   "free a client's number after this long without a datagram from it, above 0, "
                   "at most " +
                       std::to_string(mostSeconds) +
                       " (16: three pings of a client, every 5 s plus a frame, and a second's "
                       "room for lateness: two lost and a late third keep its number)")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->transform(checks.Seconds("--timeout"));
    app.add_option("--ping-interval-ms", limits.pingIntervalMs,
                   "echo one client's pings at most once per N ms, with room for a burst of " +
                       std::to_string(LinkRules::echoBurst) +
                       ", 0 to 60000, 0 for no limit (5000: as often as a client pings)")
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--ping-interval-ms", 0, 60000));
    app.add_option("--echo-delay-ms", options.echoDelayMs, "hold every echo back N ms, 0 to 60000")
        ->type_name("N")
        ->capture_default_str()
        ->transform(checks.Integer("--echo-delay-ms", 0, 60000));
    // The text stays in a local string, since the address and the port go to separate fields once
    // it has been accepted.
    app.add_option("--metrics", metrics,
                   "serve Prometheus metrics over HTTP at http://ADDRESS:PORT/metrics, the "
                   "address dotted-decimal, the port 0 to 65535; empty for none (the default)")
        ->type_name("ADDRESS:PORT")
        ->capture_default_str()
        ->check(checks.MetricsAddress());
    app.add_flag("--quiet", options.quiet, "no log line per connect, disconnect and timeout");
    app.add_flag("--verbose", options.verbose, "also a log line per echoed ping");

    // Returns false so that a caller can refuse and leave in one statement.
    const auto refuse = [&](const std::string& message)
    {
        // The message may quote arguments, so Printable escapes control bytes that could break the
        // line, and "%s" keeps a percent sign in it from being read as a format.
        LogServerLine(LogPriority::Error, "%s; see ombrix-server --help",
                      Printable(message).c_str());
        exitCode = 2;
        return false;
    };
    std::string error;
    // The first check that fails supplies the message. ValueMissing has to come before
    // ConfigRefused, which does not count a final "--config" without a path and would let it
    // through.
    if (FlagGivenAValue(app, argc, argv, error) || ValueMissing(app, argc, argv, error) ||
        ConfigRefused(argc, argv, error))
    {
        return refuse(error);
    }
    try
    {
        // The handlers below run from the specific to the general: help, version and configuration
        // errors are all ParseErrors too, so the general handler placed first would treat a
        // request for help as a refusal.
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        std::cout << app.help();
        exitCode = 0;
        return false;
    }
    catch (const CLI::CallForVersion& shown)
    {
        std::cout << shown.what() << "\n";
        exitCode = 0;
        return false;
    }
    catch (const CLI::ConfigError& refused)
    {
        return refuse(std::string("--config: ") + refused.what());
    }
    catch (const CLI::ParseError& refused)
    {
        // A refusal from ValueChecks is preferred, as it already names the option and its range;
        // CLI11's text serves for the errors those checks did not raise.
        return refuse(checks.Refusal().empty() ? refused.what() : checks.Refusal());
    }
    if (!app.remaining().empty())
    {
        // Only the first leftover is named: "--prot 5" is reported as "--prot", without its stray
        // value.
        return refuse("unknown option " + app.remaining().front());
    }
    // Rounds instead of cutting, so that a product just under a whole number, from binary
    // fractions, does not lose a millisecond.
    limits.timeoutMs = uint64_t(std::llround(timeoutSeconds * 1000));
    options.metrics = !metrics.empty();
    // systemd's StateDirectory=, the first when it names several.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr)
    {
        // Without a colon, find gives npos and substr keeps the whole text. An unset variable
        // leaves the directory as the caller had it.
        options.stateDirectory = std::string(state).substr(0, std::string(state).find(':'));
    }
    if (options.metrics)
    {
        // The result needs no test: MetricsAddress has already accepted this text with the same
        // function, and the empty case is excluded above.
        ReadListenAddress(metrics, options.metricsAddress, options.metricsPort);
    }
    return true;
}
