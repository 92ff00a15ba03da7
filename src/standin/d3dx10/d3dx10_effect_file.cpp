// D3DX10CreateEffectFromFileW: reads the effect file, compiles it with the stand-in's effect
// compiler, and hands back the effect or, when the compile fails, the compiler's messages.
#include <d3dx10.h>

#include "com_object.h"
#include "d3d10_compiled_effect.h"
#include "d3dx10_effect_compiler.h"
#include "out_of_memory.h"
#include "report.h"
#include "wide_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Both labels accompany the reports made below, so that they name the entry point the program
// called.
const char* const family = "d3dx10";
const char* const call = "D3DX10CreateEffectFromFileW";

// Holds exactly the bytes it was made with; a terminating zero follows them, outside the size,
// for callers that read the messages as a string.
class Blob final : public standin::ComObject<ID3D10Blob>
{
  public:
    // Takes the text by value and moves it in, so a caller that hands over a temporary or a moved
    // string pays for no copy.
    explicit Blob(std::string text) : ComObject("ID3D10Blob"), bytes(std::move(text)) {}
    // Points into the blob's own string, so it is valid only while the blob lives.
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes.data(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes.size(); }

  private:
    std::string bytes;
};

// Effect files are a few kilobytes; a larger one is refused before it is read, so that start-up
// never waits on it.
constexpr std::size_t largestEffectFile = 1024 * 1024;

enum class FileRead
{
    Read,
    // Also stands for a path that cannot be opened, is not a regular file or fails while being
    // read; the caller gets the same error for these.
    Missing,
    TooLarge,
};

// The whole of a regular file, read once into storage of its size.
FileRead ReadWholeFile(const std::string& path, std::string& text)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        return FileRead::Missing;
    }
    struct stat info
    {
    };
    // Checks the descriptor already opened, not the path again, so the file examined is the file
    // read. A directory can be opened read-only too, and S_ISREG turns it away here.
    FileRead outcome =
        ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) ? FileRead::Read : FileRead::Missing;
    // A file of exactly 1048576 bytes passes and one of 1048577 is refused. The cast avoids
    // comparing a signed file size with an unsigned limit.
    if (outcome == FileRead::Read && std::uintmax_t(info.st_size) > largestEffectFile)
    {
        outcome = FileRead::TooLarge;
    }
    if (outcome == FileRead::Read)
    {
        text.reserve(std::size_t(info.st_size));
    }
    char chunk[65536];
    // The outcome doubles as the loop condition: a file refused above skips the loop, and one that
    // outgrows the limit leaves it, both reaching the close below.
    while (outcome == FileRead::Read)
    {
        const ssize_t got = ::read(file, chunk, sizeof(chunk));
        // A signal interrupted the call before it read data, so it is simply tried again.
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero is the end of the file. A negative count is a real error and makes the outcome
        // Missing, even if part of the text has already been appended.
        if (got <= 0)
        {
            outcome = got == 0 ? FileRead::Read : FileRead::Missing;
            break;
        }
        text.append(chunk, size_t(got));
        // The size checked earlier is not relied on. Testing after each chunk bounds the text at
        // 1048576 + 65536 = 1114112 bytes.
        if (text.size() > largestEffectFile)
        {
            outcome = FileRead::TooLarge; // it grew while it was read
        }
    }
    ::close(file);
    // The text is complete only when the outcome is Read; otherwise it may be empty or partial.
    return outcome;
}

// What the stand-in cannot do with the arguments, or null.
const char* UnsupportedArguments(const D3D10_SHADER_MACRO* defines, ID3D10Include* include,
                                 LPCSTR profile, UINT hlslFlags, UINT fxFlags,
                                 ID3D10EffectPool* effectPool, ID3DX10ThreadPump* pump,
                                 HRESULT* result)
{
    // Needs a profile that is not null, which CreateEffectFromFile checks before calling.
    if (std::strcmp(profile, "fx_4_0") != 0)
    {
        return "only the fx_4_0 profile is supported";
    }
    // A macro list ends at an entry with a null Name, so a list holding just that terminator is
    // the same as none and is accepted.
    if (defines != nullptr && defines[0].Name != nullptr)
    {
        return "preprocessor macros are not supported";
    }
    if (include != nullptr)
    {
        return "include handlers are not supported";
    }
    // Clears the one accepted bit and refuses whatever remains: 0x800 leaves 0 and passes, 0x801
    // leaves 0x1 and fails.
    if ((hlslFlags & ~UINT(D3D10_SHADER_ENABLE_STRICTNESS)) != 0 || fxFlags != 0)
    {
        return "shader flags other than D3D10_SHADER_ENABLE_STRICTNESS, and effect flags, are not "
               "supported";
    }
    if (effectPool != nullptr)
    {
        return "effect pools are not supported";
    }
    if (pump != nullptr || result != nullptr)
    {
        return "thread pumps and asynchronous results are not supported";
    }
    return nullptr;
}

// Returns the failure it was given whether or not the messages can be delivered: with a null
// errors they are dropped, and if the blob cannot be allocated the pointer becomes null rather
// than hiding the first error.
HRESULT FailWithMessages(HRESULT failure, std::string messages, ID3D10Blob** errors)
{
    if (errors != nullptr)
    {
        *errors = new (std::nothrow) Blob(std::move(messages));
    }
    return failure;
}

HRESULT CreateEffectFromFile(LPCWSTR fileName, const D3D10_SHADER_MACRO* defines,
                             ID3D10Include* include, LPCSTR profile, UINT hlslFlags, UINT fxFlags,
                             ID3D10Device* device, ID3D10EffectPool* effectPool,
                             ID3DX10ThreadPump* pump, ID3D10Effect** effect, ID3D10Blob** errors,
                             HRESULT* result)
{
    // These must be checked first, as the steps below use them unguarded. A null errors is
    // allowed.
    if (fileName == nullptr || profile == nullptr || device == nullptr || effect == nullptr)
    {
        return E_INVALIDARG;
    }
    const char* unsupported = UnsupportedArguments(defines, include, profile, hlslFlags, fxFlags,
                                                   effectPool, pump, result);
    if (unsupported != nullptr)
    {
        // Refused arguments go to the report, and no message blob is made, so the caller sees
        // E_INVALIDARG with errors still null.
        standin::Report(family, call, unsupported);
        return E_INVALIDARG;
    }
    const std::string path = standin::ToUtf8(fileName);
    std::string source;
    const FileRead read = ReadWholeFile(path, source);
    if (read == FileRead::Missing)
    {
        // Has its own code and no messages, so a caller can tell a file it could not load from one
        // that failed to compile.
        return D3D10_ERROR_FILE_NOT_FOUND;
    }
    if (read == FileRead::TooLarge)
    {
        // Worded like a compiler message, with the path and position (1,1) in front, since it
        // reaches the caller through the same blob as the compiler's own messages.
        return FailWithMessages(E_FAIL,
                                path +
                                    "(1,1): error: not supported by this effect compiler: a file "
                                    "larger than " +
                                    std::to_string(largestEffectFile) + " bytes\n",
                                errors);
    }
    standin::EffectCompileResult compiled = standin::CompileEffect(source, path);
    if (!compiled.succeeded)
    {
        return FailWithMessages(E_FAIL, std::move(compiled.messages), errors);
    }
    std::string error;
    const HRESULT created =
        standin::d3d10::CreateEffectFromCompiled(device, std::move(compiled.effect), effect, error);
    // A failure that comes with no text skips this block, and its bare HRESULT is returned. With
    // text, the original code is kept rather than replaced by E_FAIL.
    if (FAILED(created) && !error.empty())
    {
        standin::Report(family, call, error.c_str());
        return FailWithMessages(created, path + "(1,1): error: " + error + "\n", errors);
    }
    return created;
}
} // namespace

HRESULT WINAPI D3DX10CreateEffectFromFileW(LPCWSTR fileName, const D3D10_SHADER_MACRO* defines,
                                           ID3D10Include* include, LPCSTR profile, UINT hlslFlags,
                                           UINT fxFlags, ID3D10Device* device,
                                           ID3D10EffectPool* effectPool, ID3DX10ThreadPump* pump,
                                           ID3D10Effect** effect, ID3D10Blob** errors,
                                           HRESULT* result)
{
    // Both outputs are cleared before anything can fail, so an early return or running out of
    // memory leaves null there instead of whatever the caller's variables held.
    if (effect != nullptr)
    {
        *effect = nullptr;
    }
    if (errors != nullptr)
    {
        *errors = nullptr;
    }
    // Strings and the compile can throw when memory runs out; the wrapper turns that into
    // E_OUTOFMEMORY, so the exception does not cross the API boundary. Capturing by value copies
    // the pointers, so writes through effect and errors still reach the caller.
    return standin::FailOnBadAlloc(E_OUTOFMEMORY,
                                   [=]
                                   {
                                       return CreateEffectFromFile(
                                           fileName, defines, include, profile, hlslFlags, fxFlags,
                                           device, effectPool, pump, effect, errors, result);
                                   });
}
