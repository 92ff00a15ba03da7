/*
 * Reads option values strictly: the shape of the text is checked first, and only then does a
 * library call convert it. That order shuts out what strtoll and strtod would accept by
 * themselves, such as leading spaces, a plus sign, hexadecimal or "inf". The readers report
 * failure by returning false and may already have written their output by then.
 */
#include "ServerOptionValues.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
bool AllDigits(const std::string& text, size_t from, size_t to)
{
    // An empty range is refused, which rules out "", "-", ".5" and "5.".
    return from < to && std::all_of(text.begin() + long(from), text.begin() + long(to),
                                    [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

bool ReadInteger(const std::string& text, long long lowest, long long highest, long long& value)
{
    const size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    if (!AllDigits(text, digits, text.size()))
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // On overflow strtoll returns the nearest limit, which could lie within the bounds; errno
    // tells the two apart.
    return errno == 0 && *end == '\0' && value >= lowest && value <= highest;
}

bool ReadSeconds(const std::string& text, long long mostSeconds, double& seconds)
{
    const size_t point = text.find('.');
    const bool decimal = point == std::string::npos
                             ? AllDigits(text, 0, text.size())
                             : AllDigits(text, 0, point) && AllDigits(text, point + 1, text.size());
    if (!decimal)
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    // The last test refuses what rounds to no milliseconds: 0.0004 gives 0.
    return errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds > 0 &&
           seconds <= double(mostSeconds) && std::llround(seconds * 1000) > 0;
}

bool IsDottedDecimal(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The text must already have passed IsDottedDecimal, as the result of inet_pton is not looked at
// here.
bool IsBroadcastOrMulticast(const std::string& text)
{
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    const uint32_t host = ntohl(address.s_addr);
    return host == INADDR_BROADCAST || IN_MULTICAST(host);
}

bool ReadListenAddress(const std::string& text, std::string& address, uint16_t& port)
{
    const size_t colon = text.rfind(':');
    long long number = 0;
    if (colon == std::string::npos || !ReadInteger(text.substr(colon + 1), 0, 65535, number))
    {
        return false;
    }
    address = text.substr(0, colon);
    port = uint16_t(number);
    return IsDottedDecimal(address);
}

std::string Printable(const std::string& text)
{
    std::string shown;
    for (const char c : text)
    {
        // Where char is signed, a byte from 0x80 up would be negative and print as more than two
        // hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f)
        {
            shown += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}
