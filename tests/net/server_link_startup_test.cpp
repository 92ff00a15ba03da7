// The start of the sockets library: only version 2.0 will do, and the protocol catalogue must be
// readable. The stand-in grants the versions and refuses the catalogue on request.
#include "ServerLink.h"

#include <winsock2.h>

#include "winsock_test_hooks.h"

#include <gtest/gtest.h>

namespace
{
class StartUp : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        standin::GrantSocketsVersion(0);
        standin::FailProtocolCatalogue(false);
    }
};

TEST_F(StartUp, TakesOnlyTheGrantedVersion2Point0)
{
    struct Grant
    {
        WORD version;
        bool started;
    };
    // WORD(major | minor << 8).
    for (const Grant grant :
         {Grant{0x0002, true}, Grant{0x0202, false}, Grant{0x0102, false}, Grant{0x0001, false},
          Grant{0x0101, false}, Grant{0x0003, false}, Grant{0x0200, false}})
    {
        SCOPED_TRACE(grant.version);
        standin::GrantSocketsVersion(grant.version);
        ServerLink link;
        EXPECT_EQ(link.StartUp(), grant.started);
        EXPECT_FALSE(link.online);
        link.Shutdown();
    }
}

TEST_F(StartUp, FailsWhenTheProtocolCatalogueCannotBeRead)
{
    standin::FailProtocolCatalogue(true);
    ServerLink link;
    EXPECT_FALSE(link.StartUp());
    standin::FailProtocolCatalogue(false);
    EXPECT_TRUE(link.StartUp()) << "the same link starts once the catalogue can be read";
}
} // namespace
