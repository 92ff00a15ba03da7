#include "ServerKey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t keyBytes = sizeof(SipKey);

bool RandomKey(SipKey& key, std::string& error)
{
    if (getrandom(&key, keyBytes, 0) != ssize_t(keyBytes))
    {
        error = std::string("the system's random source: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadAll(int fd, void* into, size_t bytes)
{
    auto* at = static_cast<unsigned char*>(into);
    while (bytes > 0)
    {
        const ssize_t got = read(fd, at, bytes);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return false;
        }
        at += got;
        bytes -= size_t(got);
    }
    return true;
}

// A new key, written whole to a file of its own and then put in place, so that a crash leaves
// either no key or a whole one.
bool MakeKey(const std::string& path, SipKey& key, std::string& error)
{
    if (!RandomKey(key, error))
    {
        return false;
    }
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool written =
        fd >= 0 && write(fd, &key, keyBytes) == ssize_t(keyBytes) && fsync(fd) == 0;
    const int writeError = errno;
    if (fd >= 0)
    {
        close(fd);
    }
    if (!written || rename(fresh.c_str(), path.c_str()) != 0)
    {
        error = "cannot write the key " + path + ": " + std::strerror(written ? errno : writeError);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}
} // namespace

bool LoadServerKey(const std::string& directory, SipKey& key, std::string& error)
{
    if (directory.empty())
    {
        return RandomKey(key, error);
    }
    const std::string path = directory + "/key";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT)
    {
        return MakeKey(path, key, error);
    }
    if (fd < 0)
    {
        error = "cannot read the key " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat file
    {
    };
    const bool read = fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
                      file.st_size == off_t(keyBytes) && ReadAll(fd, &key, keyBytes);
    close(fd);
    if (!read)
    {
        error = "the key " + path + " is not a file of " + std::to_string(keyBytes) +
                " bytes; remove it and a new one is made";
        return false;
    }
    return true;
}
