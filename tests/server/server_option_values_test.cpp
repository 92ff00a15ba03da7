// The values of the server's options as it reads them, whether from the command line or a file.
#include "ServerOptionValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
// Runs the option readers over tables of texts, each row holding a text and what should come of
// it. A reader returns whether it took the text and hands the value back through a reference,
// which is compared only after a success, so nothing here fixes what a refused text leaves there.
// Most failure messages put the text in quotes, so that an empty one or a stray space shows.
TEST(ServerOptionValues, IntegersAreDecimalDigitsWithinTheirRange)
{
    // Both bounds belong to the range: with 65535 as the highest, 65535 is read and 65536 refused.
    // The twenty-digit row is too large for a long long, so it has to be refused rather than wrap
    // into the range.
    const struct
    {
        const char* text;
        long long lowest;
        long long highest;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0, 65535, 0},
        {"65535", 0, 65535, 65535},
        {"65536", 0, 65535, std::nullopt},
        {"07531", 0, 65535, 7531}, // decimal, never octal
        {"00", 0, 65535, 0},
        {"010", 1, 32767, 10},
        {"0", 1, 32767, std::nullopt},
        {"-1", -5, 5, -1},
        {"-1", 0, 5, std::nullopt},
        {"-0", 0, 5, 0},
        {"+5", 0, 65535, std::nullopt},
        {" 5", 0, 65535, std::nullopt},
        {"5 ", 0, 65535, std::nullopt},
        {"0x10", 0, 65535, std::nullopt},
        {"1e3", 0, 65535, std::nullopt},
        {"5.0", 0, 65535, std::nullopt},
        {"", 0, 65535, std::nullopt},
        {"-", -5, 5, std::nullopt},
        {"--5", -5, 5, std::nullopt},
        {"fast", 1, 1000000, std::nullopt},
        {"9223372036854775807", 0, 9223372036854775807, 9223372036854775807},
        {"99999999999999999999", 0, 9223372036854775807, std::nullopt},
    };
    for (const auto& given : cases)
    {
        // No row expects -12345, so a reader that returned true without storing anything would
        // fail the comparison below.
        long long value = -12345;
        const bool read = ReadInteger(given.text, given.lowest, given.highest, value);
        EXPECT_EQ(read, given.value.has_value()) << '"' << given.text << '"';
        // EXPECT_EQ lets the test go on after a mismatch, so both are asked: a text wrongly read
        // has no expected value to dereference.
        if (read && given.value)
        {
            EXPECT_EQ(value, *given.value) << '"' << given.text << '"';
        }
    }
}

TEST(ServerOptionValues, SecondsAreDecimalAboveZeroToAMillisecond)
{
    // The lower edge is decided in whole milliseconds: 0.0005 rounds to 1 and is read, 0.0004
    // rounds to 0 and is refused. The upper edge is the 86400 passed below, itself allowed.
    const struct
    {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"15", 15},
        {"0.25", 0.25},
        {"02.50", 2.5},
        {"86400", 86400},
        {"0.001", 0.001},
        {"0.0005", 0.0005}, // rounds to 1 ms
        {"0", std::nullopt},
        {"0.0", std::nullopt},
        {"0.0004", std::nullopt},
        {"86400.5", std::nullopt},
        {"86401", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
    };
    for (const auto& given : cases)
    {
        double seconds = -1;
        const bool read = ReadSeconds(given.text, 86400, seconds);
        EXPECT_EQ(read, given.seconds.has_value()) << '"' << given.text << '"';
        if (read && given.seconds)
        {
            // The value comes back unrounded: "0.0005" gives 0.0005, not 0.001.
            EXPECT_DOUBLE_EQ(seconds, *given.seconds) << '"' << given.text << '"';
        }
    }
}

TEST(ServerOptionValues, AddressesAreDottedDecimalAndOfThisHost)
{
    const struct
    {
        const char* text;
        bool dotted;
        bool broadcastOrMulticast;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"192.0.2.10", true, false},
        {"223.255.255.255", true, false},
        {"192.168.1.255", true, false},
        {"255.255.255.255", true, true},
        {"224.0.0.1", true, true},
        {"239.255.255.250", true, true},
        {"localhost", false, false},
        {"1.2.3", false, false},
        {"127.1", false, false},
        {"256.1.1.1", false, false},
        {" 127.0.0.1", false, false},
        {"127.0.0.1 ", false, false},
        {"", false, false},
        {"::1", false, false},
        {"0x7f.0.0.1", false, false},
    };
    for (const auto& given : cases)
    {
        EXPECT_EQ(IsDottedDecimal(given.text), given.dotted) << '"' << given.text << '"';
        if (given.dotted)
        {
            EXPECT_EQ(IsBroadcastOrMulticast(given.text), given.broadcastOrMulticast) << given.text;
        }
    }
}

TEST(ServerOptionValues, ListenAddressesAreAnAddressAndAPort)
{
    const struct
    {
        const char* text;
        bool read;
        const char* address;
        // 65536 would become 0 in sixteen bits, and 0 is a port that is read, so the range must be
        // checked before narrowing.
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:9531", true, "127.0.0.1", 9531},
        {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"127.0.0.1:09531", true, "127.0.0.1", 9531},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":9531", false, "", 0},
        {"localhost:9531", false, "", 0},
        {"127.0.0.1:+1", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"1.2.3.4:5:6", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& given : cases)
    {
        std::string address;
        // Starts at 1 so that the row with port 0 proves the port was written.
        uint16_t port = 1;
        EXPECT_EQ(ReadListenAddress(given.text, address, port), given.read)
            << '"' << given.text << '"';
        if (given.read)
        {
            EXPECT_EQ(address, given.address);
            EXPECT_EQ(port, given.port);
        }
    }
}

TEST(ServerOptionValues, UnprintableBytesAreShownAsHex)
{
    const struct
    {
        // A std::string, since a plain literal would end at the zero byte; the length 7 counts
        // "nul", that byte and "end".
        std::string text;
        const char* shown;
    } cases[] = {
        {"--port 7531", "--port 7531"}, {"\x01\xff\x1b[31m", "\\x01\\xff\\x1b[31m"},
        {"tab\there", "tab\\x09here"},  {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x7f\x80", "\\x7f\\x80"},     {"", ""},
    };
    for (const auto& given : cases)
    {
        // Bytes from 0x80 up are negative where char is signed, yet must still show as two digits,
        // \xff for one.
        EXPECT_EQ(Printable(given.text), given.shown);
    }
}
} // namespace
