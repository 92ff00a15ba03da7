#include "d3dx10_effect_compiler.h"
#include "d3dx10_effect_hlsl.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <cerrno>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standin
{
namespace
{
// Far longer than any real effect's shader takes (milliseconds, seconds on a machine whose every
// core is busy), far shorter than a hang.
constexpr std::chrono::milliseconds answerTime(30000);
// How long a helper that broke off its answer may take to end before it is ended.
constexpr std::chrono::milliseconds exitTime(1000);
// The helper's exit code when it runs out of memory, which its parent then does too.
constexpr int helperOutOfMemory = 3;

void PutWord(std::string& out, std::uint32_t word)
{
    out.append(reinterpret_cast<const char*>(&word), sizeof word);
}

void PutText(std::string& out, const std::string& text)
{
    PutWord(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// A message on the channel: its length in bytes, then its bytes.
std::string Framed(const std::string& body)
{
    std::string message;
    PutWord(message, static_cast<std::uint32_t>(body.size()));
    return message + body;
}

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

bool SendAll(int channel, const std::string& data)
{
    for (std::size_t sent = 0; sent < data.size();)
    {
        const ssize_t n = send(channel, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends up to `size` bytes to `data`, waiting at most until `deadline` when one is given.
bool ReceiveAll(int channel, std::size_t size, std::string& data,
                const std::chrono::steady_clock::time_point* deadline)
{
    const std::size_t end = data.size() + size;
    char buffer[65536];
    while (data.size() < end)
    {
        if (deadline != nullptr)
        {
            // Rounded up, so that a poll that times out has reached the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            pollfd ready{channel, POLLIN, 0};
            const int polled = left.count() > 0 ? poll(&ready, 1, int(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
            {
                continue;
            }
            if (polled <= 0)
            {
                return false;
            }
        }
        const std::size_t want = std::min(sizeof buffer, end - data.size());
        const ssize_t n = recv(channel, buffer, want, 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool ReceiveMessage(int channel, std::string& body,
                    const std::chrono::steady_clock::time_point* deadline)
{
    std::string head;
    std::uint32_t size = 0;
    if (!ReceiveAll(channel, sizeof size, head, deadline))
    {
        return false;
    }
    std::memcpy(&size, head.data(), sizeof size);
    body.clear();
    return ReceiveAll(channel, size, body, deadline);
}

std::string Compile(const std::string& request)
{
    Reader reader(request);
    std::uint32_t stage = 0;
    std::string fileName;
    std::string entry;
    std::string hlsl;
    std::string answer;
    if (!reader.Word(stage) || !reader.Text(fileName) || !reader.Text(entry) ||
        !reader.Text(hlsl) || !reader.AtEnd())
    {
        return answer;
    }
    std::vector<std::uint32_t> spirv;
    std::vector<ShaderNote> notes;
    const bool compiled = CompileHlslInProcess(
        hlsl, fileName, stage == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, entry, spirv, notes);
    PutWord(answer, compiled ? 1 : 0);
    PutWord(answer, static_cast<std::uint32_t>(spirv.size()));
    for (const std::uint32_t word : spirv)
    {
        PutWord(answer, word);
    }
    PutWord(answer, static_cast<std::uint32_t>(notes.size()));
    for (const ShaderNote& note : notes)
    {
        PutWord(answer, note.error ? 1 : 0);
        PutWord(answer, static_cast<std::uint32_t>(note.line));
        PutText(answer, note.token);
        PutText(answer, note.text);
    }
    return answer;
}

// A first compile of each stage, made while the parent has other work: the first compile of a
// process pays for the compiler's first use of its code and tables, and the parent's first
// request would wait for it.
void WarmUp()
{
    const std::string hlsl = "float4 V(float4 p : POSITION) : SV_POSITION { return p; }\n"
                             "float4 P(float4 p : SV_POSITION) : SV_TARGET { return p; }\n";
    for (const auto& [stage, entry] :
         {std::pair{ShaderStage::Vertex, "V"}, std::pair{ShaderStage::Pixel, "P"}})
    {
        std::vector<std::uint32_t> spirv;
        std::vector<ShaderNote> notes;
        CompileHlslInProcess(hlsl, "warm-up.fx", stage, entry, spirv, notes);
    }
}

// The helper answers one request after the other until its parent closes the channel or ends.
[[noreturn]] void Serve(int channel, pid_t parent, bool warm)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
    {
        _exit(0);
    }
    // Started late, it would otherwise hold its parent's sockets and display open.
    if (channel != 3)
    {
        dup2(channel, 3);
        channel = 3;
    }
    close_range(4, ~0U, 0);
    // A fault ends the helper, which its parent reads as the fault of the source it was given;
    // the signals of a terminal's keys are its parent's to handle.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
    {
        std::signal(signal, SIG_DFL);
    }
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    // No exception may leave: the helper would go on as a copy of its parent.
    try
    {
        PrepareHlslCompiler();
        if (warm)
        {
            WarmUp();
        }
        std::string request;
        while (ReceiveMessage(channel, request, nullptr))
        {
            if (!SendAll(channel, Framed(Compile(request))))
            {
                break;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        _exit(helperOutOfMemory);
    }
    catch (...)
    {
        _exit(1);
    }
    _exit(0);
}

bool ReadAnswer(const std::string& data, std::vector<std::uint32_t>& spirv,
                std::vector<ShaderNote>& notes, bool& compiled)
{
    Reader reader(data);
    std::uint32_t flag = 0;
    std::uint32_t words = 0;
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

bool Failed(std::vector<ShaderNote>& notes, const char* why)
{
    notes.push_back({true, 0, {}, why});
    return false;
}

// The one helper of this process.
class Helper
{
  public:
    // A helper started ahead of its first request warms up meanwhile.
    bool Start(bool ahead)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            return false;
        }
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            close(ends[0]);
            Serve(ends[1], parent, ahead);
        }
        close(ends[1]);
        if (pid < 0)
        {
            close(ends[0]);
            return false;
        }
        channel = ends[0];
        return true;
    }

    bool Running() const { return pid > 0; }

    // Closing the channel ends the helper; a thread waits for its exit, which the caller does not.
    void End()
    {
        close(channel);
        channel = -1;
        const pid_t ending = pid;
        pid = -1;
        if (waitpid(ending, nullptr, WNOHANG) == ending)
        {
            return;
        }
        try
        {
            std::thread(
                [ending]
                {
                    while (waitpid(ending, nullptr, 0) < 0 && errno == EINTR)
                    {
                    }
                })
                .detach();
        }
        catch (const std::system_error&)
        {
            // Without a thread it stays a zombie until this process ends.
        }
    }

    // A helper that ended before it was asked (killed from outside) is reaped, so that the
    // request starts another instead of blaming its source.
    void ReapIfEnded()
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
        {
            close(channel);
            pid = -1;
        }
    }

    // False when no answer came; the helper is then gone, and `signaled` says whether a signal
    // ended it while it worked on the request. Its running out of memory is the caller's.
    bool Ask(const std::string& request, std::string& answer, bool& timedOut, bool& signaled)
    {
        const auto deadline = std::chrono::steady_clock::now() + answerTime;
        bool answered = false;
        try
        {
            answered =
                SendAll(channel, Framed(request)) && ReceiveMessage(channel, answer, &deadline);
        }
        catch (const std::bad_alloc&)
        {
            // Half a conversation would put the next answer out of step: this helper ends.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(channel);
            pid = -1;
            throw;
        }
        if (answered)
        {
            return true;
        }
        timedOut = std::chrono::steady_clock::now() >= deadline;
        if (timedOut)
        {
            kill(pid, SIGKILL);
        }
        const int status = Reap(timedOut ? std::chrono::milliseconds(0) : exitTime);
        signaled = !timedOut && WIFSIGNALED(status);
        close(channel);
        pid = -1;
        if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == helperOutOfMemory)
        {
            throw std::bad_alloc();
        }
        return false;
    }

  private:
    // The helper's exit status; one that has not ended within `grace` is ended, so that no wait
    // outlasts it.
    int Reap(std::chrono::milliseconds grace)
    {
        const auto giveUp = std::chrono::steady_clock::now() + grace;
        int status = 0;
        for (;;)
        {
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR))
            {
                return status;
            }
            if (ended == 0 && std::chrono::steady_clock::now() >= giveUp)
            {
                kill(pid, SIGKILL);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                {
                }
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    pid_t pid = -1;
    int channel = -1;
};

std::mutex helperLock;
Helper helper;
ShaderHelperLife helperLife = ShaderHelperLife::EveryCompile;
} // namespace

void StartShaderCompiler(ShaderHelperLife life)
{
    const std::lock_guard<std::mutex> locked(helperLock);
    helperLife = life;
    if (!helper.Running())
    {
        helper.Start(true);
    }
}

void EndShaderHelperAfterEffect()
{
    const std::lock_guard<std::mutex> locked(helperLock);
    if (helperLife == ShaderHelperLife::OneEffect && helper.Running())
    {
        helper.End();
    }
}

bool CompileHlsl(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                 const std::string& entry, std::vector<std::uint32_t>& spirv,
                 std::vector<ShaderNote>& notes)
{
    std::string request;
    PutWord(request, stage == ShaderStage::Vertex ? 0 : 1);
    PutText(request, fileName);
    PutText(request, entry);
    PutText(request, hlsl);
    const std::lock_guard<std::mutex> locked(helperLock);
    helper.ReapIfEnded();
    if (!helper.Running() && !helper.Start(false))
    {
        return Failed(notes, "cannot start the shader compiler");
    }
    std::string answer;
    bool timedOut = false;
    bool signaled = false;
    const bool answered = helper.Ask(request, answer, timedOut, signaled);
    if (timedOut)
    {
        return Failed(notes, "the shader compiler did not finish on this source");
    }
    if (signaled)
    {
        return Failed(notes, "the shader compiler stopped on this source");
    }
    bool compiled = false;
    if (!answered || !ReadAnswer(answer, spirv, notes, compiled))
    {
        return Failed(notes, "the shader compiler gave no result");
    }
    return compiled;
}
} // namespace standin
