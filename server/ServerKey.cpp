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

std::string Mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", unsigned(mode & 07777));
    return text;
}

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

// Whoever may write the directory may put a key of their own in place, or take this one.
bool DirectorySafe(const std::string& directory, std::string& error)
{
    struct stat folder
    {
    };
    if (stat(directory.c_str(), &folder) != 0)
    {
        error = "the key's directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(folder.st_mode))
    {
        error = "the key's directory " + directory + " is not a directory";
        return false;
    }
    if ((folder.st_mode & S_IWOTH) != 0)
    {
        error = "the key's directory " + directory + " can be written by others (mode " +
                Mode(folder.st_mode) + "); chmod o-w it";
        return false;
    }
    return true;
}

// The key is the proof behind every client's number: it is the server's alone, as ssh keeps its
// host keys.
bool KeySafe(const std::string& path, const struct stat& file, std::string& error)
{
    if (!S_ISREG(file.st_mode))
    {
        error = "the key " + path + " is not a regular file";
        return false;
    }
    if (file.st_uid != geteuid())
    {
        error = "the key " + path + " belongs to uid " + std::to_string(file.st_uid) +
                ", not to the server's uid " + std::to_string(geteuid());
        return false;
    }
    if ((file.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    {
        error = "the key " + path + " can be read or written by others (mode " +
                Mode(file.st_mode) + "); chmod 600 it";
        return false;
    }
    if (file.st_size != off_t(keyBytes))
    {
        error = "the key " + path + " is not a file of " + std::to_string(keyBytes) +
                " bytes; remove it and a new one is made";
        return false;
    }
    return true;
}

// A new key, written whole to a fresh file of its own and then put in place, so that a crash
// leaves either no key or a whole one. Whatever was at the fresh file's name goes first: O_EXCL
// then makes sure that no link planted there receives the key.
bool MakeKey(const std::string& path, SipKey& key, std::string& error)
{
    if (!RandomKey(key, error))
    {
        return false;
    }
    const std::string fresh = path + ".new";
    if (unlink(fresh.c_str()) != 0 && errno != ENOENT)
    {
        error = "cannot remove " + fresh + ": " + std::strerror(errno);
        return false;
    }
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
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
        if (fd >= 0)
        {
            unlink(fresh.c_str());
        }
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
    if (!DirectorySafe(directory, error))
    {
        return false;
    }
    const std::string path = directory + "/key";
    // Non-blocking, so that a FIFO or a device put there cannot hold start-up; nothing is read
    // before the file is known to be a regular one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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
    bool read = fstat(fd, &file) == 0;
    if (!read)
    {
        error = "cannot read the key " + path + ": " + std::strerror(errno);
    }
    read = read && KeySafe(path, file, error);
    if (read && !ReadAll(fd, &key, keyBytes))
    {
        error = "cannot read the key " + path + ": " + std::strerror(errno);
        read = false;
    }
    close(fd);
    return read;
}
