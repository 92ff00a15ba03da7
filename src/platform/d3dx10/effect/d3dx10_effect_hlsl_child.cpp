/*
 * Compiles HLSL in a forked child, so that a crash or a hang in the compiler ends the child and
 * not the calling process. The child runs CompileHlslInProcess, packs the outcome into one string
 * of 32-bit words and length-prefixed texts, and writes it to a pipe. The parent collects the
 * bytes until the pipe closes or the time is up, reaps the child, judges its exit status and then
 * unpacks the string. RunChild and ReadResult must agree on the order of the fields.
 */
#include "d3dx10_effect_hlsl.h"

#include <chrono>
#include <csignal>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standin
{
namespace
{
// Far longer than any real effect's shader takes (milliseconds), far shorter than a hang.
constexpr std::chrono::milliseconds childTime(4000);

// Words keep the machine's own byte order, which suits both ends because the reader is the process
// that forked the writer.
void PutWord(std::string& out, std::uint32_t word)
{
    out.append(reinterpret_cast<const char*>(&word), sizeof word);
}

void PutText(std::string& out, const std::string& text)
{
    PutWord(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Unpacks what PutWord and PutText packed. pos never passes data.size(), so the subtractions in
// the length checks cannot wrap. The string is held by reference and must outlive the reader.
class Reader
{
  public:
    explicit Reader(const std::string& data) : data(data) {}

    bool Word(std::uint32_t& word)
    {
        if (data.size() - pos < sizeof word)
        {
            return false;
        }
        std::memcpy(&word, data.data() + pos, sizeof word);
        pos += sizeof word;
        return true;
    }

    bool Text(std::string& text)
    {
        std::uint32_t size = 0;
        if (!Word(size) || data.size() - pos < size)
        {
            return false;
        }
        text.assign(data, pos, size);
        pos += size;
        return true;
    }

    bool AtEnd() const { return pos == data.size(); }

  private:
    const std::string& data;
    std::size_t pos = 0;
};

// Sends the success flag, the SPIR-V word count and words, then the note count and, for each note,
// its error flag, line, token and text. A success with two SPIR-V words and no notes is 1, 2, two
// words, 0: 20 bytes.
[[noreturn]] void RunChild(int out, const std::string& hlsl, const std::string& fileName,
                           ShaderStage stage, const std::string& entry)
{
    // A fault ends the child quietly; the parent reads it from the exit status.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
    {
        std::signal(signal, SIG_DFL);
    }
    std::vector<std::uint32_t> spirv;
    std::vector<ShaderNote> notes;
    const bool compiled = CompileHlslInProcess(hlsl, fileName, stage, entry, spirv, notes);
    std::string data;
    PutWord(data, compiled ? 1 : 0);
    PutWord(data, static_cast<std::uint32_t>(spirv.size()));
    for (const std::uint32_t word : spirv)
    {
        PutWord(data, word);
    }
    PutWord(data, static_cast<std::uint32_t>(notes.size()));
    for (const ShaderNote& note : notes)
    {
        PutWord(data, note.error ? 1 : 0);
        PutWord(data, static_cast<std::uint32_t>(note.line));
        PutText(data, note.token);
        PutText(data, note.text);
    }
    // A pipe may take less than it is offered, so the loop carries on from what was accepted.
    for (std::size_t written = 0; written < data.size();)
    {
        const ssize_t n = write(out, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            _exit(1);
        }
        written += static_cast<std::size_t>(n);
    }
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
}

// What the child wrote, up to its end or the deadline; false when the deadline came first.
bool ReadChild(int in, std::string& data)
{
    // Fixed once for the whole read, so interrupted polls and small pieces do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + childTime;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left truncates to 0 and counts as expired. A negative timeout
        // must not reach poll, which would then wait without limit.
        if (left.count() <= 0)
        {
            return false;
        }
        pollfd ready{in, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
        {
            continue;
        }
        if (polled == 0)
        {
            return false;
        }
        char buffer[65536];
        const ssize_t n = polled < 0 ? -1 : read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // The end of the pipe and a failed read both return true; ReadResult refuses data that was
        // cut short.
        if (n <= 0)
        {
            return true;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ReadResult(const std::string& data, std::vector<std::uint32_t>& spirv,
                std::vector<ShaderNote>& notes, bool& compiled)
{
    Reader reader(data);
    std::uint32_t flag = 0;
    std::uint32_t words = 0;
    // The count is checked against the bytes received before resize, so a damaged count cannot ask
    // for a huge allocation: 20 bytes allow at most 5 words.
    if (!reader.Word(flag) || !reader.Word(words) || words > data.size() / sizeof words)
    {
        return false;
    }
    spirv.resize(words);
    for (std::uint32_t& word : spirv)
    {
        if (!reader.Word(word))
        {
            return false;
        }
    }
    std::uint32_t count = 0;
    if (!reader.Word(count))
    {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t error = 0;
        std::uint32_t line = 0;
        ShaderNote note{};
        if (!reader.Word(error) || !reader.Word(line) || !reader.Text(note.token) ||
            !reader.Text(note.text))
        {
            return false;
        }
        note.error = error != 0;
        note.line = static_cast<int>(line);
        notes.push_back(note);
    }
    compiled = flag != 0;
    return reader.AtEnd();
}

// Adds an error note without a source line and returns false, so that a caller can return its
// result directly.
bool Failed(std::vector<ShaderNote>& notes, const char* why)
{
    notes.push_back({true, 0, {}, why});
    return false;
}
} // namespace

bool CompileHlsl(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                 const std::string& entry, std::vector<std::uint32_t>& spirv,
                 std::vector<ShaderNote>& notes)
{
    // Runs before the fork, so what it sets up in memory is already there in the child's copy.
    PrepareHlslCompiler();
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return Failed(notes, "cannot start the shader compiler");
    }
    const pid_t child = fork();
    if (child < 0)
    {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return Failed(notes, "cannot start the shader compiler");
    }
    if (child == 0)
    {
        close(pipeEnds[0]);
        // The child never returns into its parent's code, not even on a failed allocation.
        try
        {
            RunChild(pipeEnds[1], hlsl, fileName, stage, entry);
        }
        catch (...)
        {
            _exit(1);
        }
    }
    // While the parent held a writing end too, its read would never see the end of the pipe.
    close(pipeEnds[1]);
    std::string data;
    const bool finished = ReadChild(pipeEnds[0], data);
    close(pipeEnds[0]);
    if (!finished)
    {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Tested before the signal check, because the SIGKILL above also makes WIFSIGNALED true.
    if (!finished)
    {
        return Failed(notes, "the shader compiler did not finish on this source");
    }
    if (WIFSIGNALED(status))
    {
        return Failed(notes, "the shader compiler stopped on this source");
    }
    bool compiled = false;
    // A source with errors still exits with 0: its flag is 0 and its notes say why.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ReadResult(data, spirv, notes, compiled))
    {
        return Failed(notes, "the shader compiler gave no result");
    }
    return compiled;
}
} // namespace standin
