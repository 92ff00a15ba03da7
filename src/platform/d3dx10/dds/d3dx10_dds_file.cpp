// ReadDdsFile on POSIX files; kept apart from the reader, which the Windows tests build too.
#include "d3dx10_dds_reader.h"

#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin
{
namespace
{
bool Fail(std::string& error, const char* reason)
{
    error = reason;
    return false;
}
} // namespace

bool ReadDdsFile(const std::string& path, DdsImage& image, std::string& error)
{
    // An accepted file's levels take no more bytes than they decode to, but for the few bytes by
    // which a block outgrows a level under 4 pixels high; bytes past this are never read.
    constexpr uint64_t maxFileBytes = ddsMaxDecodedBytes + 4096;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        return Fail(error, "cannot open the file");
    }
    struct stat info
    {
    };
    bool read = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
    if (read && uint64_t(info.st_size) > maxFileBytes)
    {
        ::close(file);
        return Fail(error, "file is too large");
    }
    std::vector<uint8_t> bytes;
    try
    {
        bytes.resize(read ? size_t(info.st_size) : 0);
    }
    catch (const std::bad_alloc&)
    {
        ::close(file);
        throw;
    }
    size_t done = 0;
    while (read && done < bytes.size())
    {
        const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        read = got > 0;
        done += read ? size_t(got) : 0;
    }
    ::close(file);
    if (!read)
    {
        return Fail(error, "cannot read the file");
    }
    return ReadDds(bytes.data(), bytes.size(), image, error);
}
} // namespace standin
