#pragma once

#include <cstdint>
#include <string>

// The values that the server's options take, read alike from the command line and from a file.

// Decimal digits only, with a leading '-' for a negative number: a leading zero is decimal (never
// octal), and neither a sign '+', a space nor a base prefix is taken. True with `value` when it
// lies within `lowest` and `highest`.
bool ReadInteger(const std::string& text, long long lowest, long long highest, long long& value);

// Decimal seconds, "15" or "0.25": above 0, at least a millisecond, at most `mostSeconds`.
bool ReadSeconds(const std::string& text, long long mostSeconds, double& seconds);

// An IPv4 address in dotted-decimal form, such as 127.0.0.1: never a host name.
bool IsDottedDecimal(const std::string& text);

// The limited broadcast address or a multicast group: not an address of this host's own.
bool IsBroadcastOrMulticast(const std::string& text);

// "ADDRESS:PORT", the address dotted-decimal, the port 0 to 65535.
bool ReadListenAddress(const std::string& text, std::string& address, uint16_t& port);

// The text with the bytes that a terminal or a log would not show as they are written as \xNN.
std::string Printable(const std::string& text);
