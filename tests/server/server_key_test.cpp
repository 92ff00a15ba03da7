// The server's key file on a real file system: made once and read back, and refused, before
// anything is read from it, whenever someone else could read it, replace it or plant something
// in its place.
#include "ServerKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A file that cannot be opened gives an empty string, so callers compare with bytes that are not
// empty. The stream buffer is read directly, which keeps whitespace bytes that a key may hold.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of its statement, so the bytes are written before the
// mode changes. chmod sets the exact mode, which the umask would otherwise narrow. A failed ASSERT
// here leaves only this helper, not the test that called it.
void Write(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Each test gets a new tree: `directory` is what the loader is given, and `base` around it holds
// what must lie outside, such as the targets of links.
class ServerKeyFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "server_key_XXXXXX";
        // mkdtemp writes the name it chose over the X's, so `base` is copied from the pattern only
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        directory = base + "/state";
        ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
        key = directory + "/key";
    }

    void TearDown() override
    {
        const std::string remove = "rm -rf '" + base + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }

    // Only the directory is passed on; the loader picks the file name itself, and `key` has to
    // match it.
    bool Load(SipKey& loaded, std::string& error)
    {
        return LoadServerKey(directory, loaded, error);
    }

    std::string base;
    std::string directory;
    std::string key;
};

TEST_F(ServerKeyFile, IsMadeForTheServerAloneAndReadBackTheSame)
{
    SipKey made{};
    // Starts different from `made`, so that the comparison at the end cannot pass on two keys that
    // were never filled in.
    SipKey again{1, 1};
    std::string error;
    ASSERT_TRUE(Load(made, error)) << error;
    struct stat file
    {
    };
    ASSERT_EQ(stat(key.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    // The mask 07777 takes in the set-id and sticky bits too, so none of them may be set either.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_uid, geteuid());
    EXPECT_EQ(file.st_size, off_t(sizeof(SipKey)));
    EXPECT_NE(access((key + ".new").c_str(), F_OK), 0);
    ASSERT_TRUE(Load(again, error)) << error;
    EXPECT_EQ(std::memcmp(&made, &again, sizeof(SipKey)), 0);
}

TEST_F(ServerKeyFile, IsRefusedWhenGroupOrOthersMayReadOrWriteIt)
{
    // Each refused mode has a bit of 077 set: 0620 & 077 is 020, while 0400 & 077 is 0.
    const struct
    {
        mode_t mode;
        bool taken;
    } cases[] = {{0600, true},  {0400, true},  {0640, false}, {0604, false},
                 {0644, false}, {0666, false}, {0620, false}, {0602, false}};
    for (const auto& given : cases)
    {
        // After the 0400 round an ordinary user cannot open the file for writing, but it already
        // holds these same bytes, and its owner may still change the mode.
        Write(key, std::string(sizeof(SipKey), 'k'), given.mode);
        SipKey loaded{};
        std::string error;
        EXPECT_EQ(Load(loaded, error), given.taken) << std::oct << given.mode;
        if (!given.taken)
        {
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", unsigned(given.mode));
            EXPECT_EQ(error, "the key " + key + " can be read or written by others (mode " + mode +
                                 "); chmod 600 it");
        }
    }
}

TEST_F(ServerKeyFile, IsRefusedInADirectoryThatOthersMayWrite)
{
    // Each refused mode has the others' write bit: 0703 & 02 is 02. The sticky bit of 01777 does
    // not make up for it. The first round makes the key that the later ones find.
    const struct
    {
        mode_t mode;
        bool taken;
    } cases[] = {{0700, true}, {0755, true}, {0777, false}, {01777, false}, {0703, false}};
    for (const auto& given : cases)
    {
        ASSERT_EQ(chmod(directory.c_str(), given.mode), 0);
        SipKey loaded{};
        std::string error;
        EXPECT_EQ(Load(loaded, error), given.taken) << std::oct << given.mode;
        if (!given.taken)
        {
            char mode[8];
            std::snprintf(mode, sizeof(mode), "%04o", unsigned(given.mode));
            EXPECT_EQ(error, "the key's directory " + directory +
                                 " can be written by others (mode " + mode + "); chmod o-w it");
        }
    }
    // Refused before a key is made there.
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    // The rounds above left a key; it has to go, or the last check would find that one.
    unlink(key.c_str());
    SipKey loaded{};
    std::string error;
    EXPECT_FALSE(Load(loaded, error));
    EXPECT_NE(access(key.c_str(), F_OK), 0);
}

TEST_F(ServerKeyFile, IsRefusedWhenAnotherUserOwnsIt)
{
    Write(key, std::string(sizeof(SipKey), 'k'), 0600);
    // The uid need not belong to an account, only differ from the server's.
    const uid_t other = geteuid() + 4321;
    if (chown(key.c_str(), other, getegid()) != 0)
    {
        GTEST_SKIP() << "giving a file to another user takes root";
    }
    SipKey loaded{};
    std::string error;
    EXPECT_FALSE(Load(loaded, error));
    EXPECT_EQ(error, "the key " + key + " belongs to uid " + std::to_string(other) +
                         ", not to the server's uid " + std::to_string(geteuid()));
}

TEST_F(ServerKeyFile, IsRefusedWhenNotARegularFileOfItsLength)
{
    // One byte short, 15 instead of 16, with a mode that passes, so only the length is at fault.
    Write(key, std::string(sizeof(SipKey) - 1, 'k'), 0600);
    SipKey loaded{};
    std::string error;
    EXPECT_FALSE(Load(loaded, error));
    EXPECT_EQ(error,
              "the key " + key + " is not a file of 16 bytes; remove it and a new one is made");

    ASSERT_EQ(unlink(key.c_str()), 0);
    ASSERT_EQ(mkdir(key.c_str(), 0700), 0);
    EXPECT_FALSE(Load(loaded, error));
    EXPECT_EQ(error, "the key " + key + " is not a regular file");

    // A link is not followed, wherever it points.
    ASSERT_EQ(rmdir(key.c_str()), 0);
    // The target would pass as a key by its length and mode, so the refusal can only come from the
    // link.
    Write(base + "/elsewhere", std::string(sizeof(SipKey), 'k'), 0600);
    ASSERT_EQ(symlink((base + "/elsewhere").c_str(), key.c_str()), 0);
    EXPECT_FALSE(Load(loaded, error));
    EXPECT_EQ(error, "cannot read the key " + key + ": " + std::strerror(ELOOP));
}

TEST_F(ServerKeyFile, AFifoInItsPlaceIsRefusedWithoutWaitingForAWriter)
{
    // Opening a FIFO for reading normally blocks until a writer opens it. The child exits with 0
    // only if the load is refused; death by the alarm's signal does not count as an exit.
    ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
    // In a child with an alarm, so that a start-up that waits for a writer fails instead of
    // hanging the test.
    EXPECT_EXIT(
        {
            alarm(5);
            SipKey loaded{};
            std::string error;
            const bool taken = Load(loaded, error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(taken ? 1 : 0);
        },
        testing::ExitedWithCode(0), "is not a regular file");
}

TEST_F(ServerKeyFile, ALinkPlantedAtTheFreshFileNeverReceivesTheKey)
{
    const std::string victim = base + "/victim";
    const std::string fresh = key + ".new";
    const struct
    {
        const char* planted;
        // link and symlink share this signature: the existing path first, then the new name.
        int (*plant)(const char*, const char*);
    } cases[] = {{"hard link", &link}, {"symbolic link", &symlink}};
    for (const auto& given : cases)
    {
        // Without this the second round would read the first round's key and never make a fresh
        // file.
        unlink(key.c_str());
        Write(victim, "precious", 0644);
        ASSERT_EQ(given.plant(victim.c_str(), fresh.c_str()), 0) << given.planted;
        SipKey made{};
        std::string error;
        EXPECT_TRUE(Load(made, error)) << given.planted << ": " << error;
        EXPECT_EQ(Contents(victim), "precious") << given.planted;
        struct stat file
        {
        };
        ASSERT_EQ(stat(victim.c_str(), &file), 0);
        // A planted hard link raises the count to 2; back at 1, the name was removed and the
        // victim's file did not become the key.
        EXPECT_EQ(file.st_nlink, 1u) << given.planted;
        EXPECT_EQ(file.st_mode & 07777, 0644u) << given.planted;
        // The file holds the key's bytes as they lie in memory, so the struct is compared as raw
        // bytes.
        EXPECT_EQ(Contents(key), std::string(reinterpret_cast<const char*>(&made), sizeof(made)))
            << given.planted;
        EXPECT_NE(access(fresh.c_str(), F_OK), 0) << given.planted;
    }
}
} // namespace
