// ReadDdsFile on the standard library's files, so that the Windows tests' loader reads them too.
#include "d3dx10_dds_reader.h"

#include <fstream>
#include <system_error>
#include <vector>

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

bool ReadDdsFile(const std::filesystem::path& path, DdsImage& image, std::string& error)
{
    // An accepted file's levels take no more bytes than they decode to, but for the few bytes by
    // which a block outgrows a level under 4 pixels high; bytes past this are never read.
    constexpr uint64_t maxFileBytes = ddsMaxDecodedBytes + 4096;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
    {
        return Fail(error, "cannot open the file");
    }
    std::error_code failed;
    const bool regular = std::filesystem::is_regular_file(path, failed);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, failed) : 0;
    if (!regular || failed)
    {
        return Fail(error, "cannot read the file");
    }
    if (uint64_t(size) > maxFileBytes)
    {
        return Fail(error, "file is too large");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (size_t(file.gcount()) != bytes.size())
    {
        return Fail(error, "cannot read the file");
    }
    return ReadDds(bytes.data(), bytes.size(), image, error);
}
} // namespace standin
