// What the server tells systemd of its clients.
#include "ServiceNotice.h"

#include <gtest/gtest.h>

namespace
{
// Checks the status line's wording over a table of counts. Only a count of 1 takes the singular,
// so 0 and 11 read "clients"; the maximum in brackets has no say in it.
TEST(ServiceNotice, TheStatusLineCountsClientsInGoodEnglish)
{
    const struct
    {
        int clients;
        int most;
        const char* line;
    } cases[] = {
        {0, 8, "0 clients connected (of 8)"}, {1, 8, "1 client connected (of 8)"},
        {2, 8, "2 clients connected (of 8)"}, {11, 1024, "11 clients connected (of 1024)"},
        {1, 1, "1 client connected (of 1)"},  {32767, 32767, "32767 clients connected (of 32767)"},
    };
    for (const auto& given : cases)
    {
        EXPECT_EQ(ServiceNotice::StatusLine(given.clients, given.most), given.line);
    }
}
} // namespace
