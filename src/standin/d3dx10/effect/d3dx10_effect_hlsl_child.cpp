#include "d3dx10_effect_compiler.h"
#include "d3dx10_effect_glsl.h"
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
#include <sys/resource.h>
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

// What a request asks for: SPIR-V, or GLSL with what a pass reads of it.
enum RequestKind : std::uint32_t
{
    SpirvRequest = 0,
    StageRequest = 1,
};

// The bounds of what an answer may say: Direct3D 10's own limits, far above the effects' needs.
constexpr std::uint32_t mostValues = 32;
constexpr std::uint32_t mostComponents = 4;
constexpr std::uint32_t mostBlockBytes = 4096 * 16;
constexpr std::uint32_t mostBlockMembers = 4096;
constexpr std::uint32_t mostTextures = 128;

void PutNotes(std::string& answer, const std::vector<ShaderNote>& notes)
{
    PutWord(answer, static_cast<std::uint32_t>(notes.size()));
    for (const ShaderNote& note : notes)
    {
        PutWord(answer, note.error ? 1 : 0);
        PutWord(answer, static_cast<std::uint32_t>(note.line));
        PutText(answer, note.token);
        PutText(answer, note.text);
    }
}

bool ReadNotes(Reader& reader, std::size_t size, std::vector<ShaderNote>& notes)
{
    std::uint32_t count = 0;
    if (!reader.Word(count) || count > size / 16)
    {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t error = 0;
        std::uint32_t line = 0;
        ShaderNote note{};
        if (!reader.Word(error) || !reader.Word(line) || !reader.Text(note.token) ||
            !reader.Text(note.text) || error > 1 || line > 0x7FFFFFFF)
        {
            return false;
        }
        note.error = error != 0;
        note.line = static_cast<int>(line);
        notes.push_back(note);
    }
    return true;
}

void PutPairs(std::string& out, const SamplerPairs& pairs)
{
    PutWord(out, static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [texture, sampler] : pairs)
    {
        PutText(out, texture);
        PutText(out, sampler);
    }
}

bool ReadPairs(Reader& reader, SamplerPairs& pairs)
{
    std::uint32_t count = 0;
    if (!reader.Word(count) || count > mostTextures)
    {
        return false;
    }
    pairs.resize(count);
    for (auto& [texture, sampler] : pairs)
    {
        if (!reader.Text(texture) || !reader.Text(sampler))
        {
            return false;
        }
    }
    return true;
}

void PutValues(std::string& out, const std::vector<StageValue>& values)
{
    PutWord(out, static_cast<std::uint32_t>(values.size()));
    for (const StageValue& value : values)
    {
        PutText(out, value.semantic);
        PutWord(out, static_cast<std::uint32_t>(value.location));
        PutWord(out, static_cast<std::uint32_t>(value.scalarType));
        PutWord(out, static_cast<std::uint32_t>(value.components));
    }
}

bool ReadValues(Reader& reader, std::vector<StageValue>& values)
{
    std::uint32_t count = 0;
    if (!reader.Word(count) || count > mostValues)
    {
        return false;
    }
    values.resize(count);
    for (StageValue& value : values)
    {
        std::uint32_t location = 0;
        std::uint32_t type = 0;
        std::uint32_t components = 0;
        if (!reader.Text(value.semantic) || !reader.Word(location) || !reader.Word(type) ||
            !reader.Word(components) || location >= mostValues ||
            type > static_cast<std::uint32_t>(EffectScalarType::Bool) || components == 0 ||
            components > mostComponents)
        {
            return false;
        }
        value.location = static_cast<int>(location);
        value.scalarType = static_cast<EffectScalarType>(type);
        value.components = static_cast<int>(components);
    }
    return true;
}

void PutStage(std::string& out, const StageCompile& compile, const SamplerPairs& pairs)
{
    PutWord(out, compile.compiled ? 1 : 0);
    PutNotes(out, compile.notes);
    PutWord(out, compile.translated ? 1 : 0);
    PutText(out, compile.error);
    const GlslStage& glsl = compile.glsl;
    PutText(out, glsl.glsl);
    PutValues(out, glsl.inputs);
    PutValues(out, glsl.outputs);
    PutWord(out, glsl.hasBlock ? 1 : 0);
    PutWord(out, static_cast<std::uint32_t>(glsl.block.size()));
    for (const BlockMember& member : glsl.block)
    {
        PutText(out, member.name);
        PutWord(out, static_cast<std::uint32_t>(member.offset));
        PutWord(out, static_cast<std::uint32_t>(member.size));
        PutWord(out, member.transposed ? 1 : 0);
    }
    PutWord(out, static_cast<std::uint32_t>(glsl.blockSize));
    PutWord(out, static_cast<std::uint32_t>(glsl.textures.size()));
    for (const EffectTextureBinding& binding : glsl.textures)
    {
        PutText(out, binding.uniformName);
        PutText(out, binding.texture);
        PutText(out, binding.sampler);
    }
    PutPairs(out, pairs);
}

// An answer is believed only within the bounds that any shader keeps.
bool ReadStage(const std::string& data, StageCompile& compile, SamplerPairs& pairs)
{
    Reader reader(data);
    std::uint32_t compiled = 0;
    std::uint32_t translated = 0;
    std::uint32_t hasBlock = 0;
    std::uint32_t members = 0;
    GlslStage& glsl = compile.glsl;
    if (!reader.Word(compiled) || compiled > 1 || !ReadNotes(reader, data.size(), compile.notes) ||
        !reader.Word(translated) || translated > 1 || !reader.Text(compile.error) ||
        !reader.Text(glsl.glsl) || !ReadValues(reader, glsl.inputs) ||
        !ReadValues(reader, glsl.outputs) || !reader.Word(hasBlock) || hasBlock > 1 ||
        !reader.Word(members) || members > mostBlockMembers)
    {
        return false;
    }
    glsl.block.resize(members);
    for (BlockMember& member : glsl.block)
    {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t transposed = 0;
        if (!reader.Text(member.name) || !reader.Word(offset) || !reader.Word(size) ||
            !reader.Word(transposed) || offset > mostBlockBytes || size > mostBlockBytes - offset ||
            transposed > 1)
        {
            return false;
        }
        member.offset = static_cast<int>(offset);
        member.size = static_cast<int>(size);
        member.transposed = transposed != 0;
    }
    std::uint32_t blockSize = 0;
    std::uint32_t textures = 0;
    if (!reader.Word(blockSize) || blockSize > mostBlockBytes || !reader.Word(textures) ||
        textures > mostTextures)
    {
        return false;
    }
    glsl.hasBlock = hasBlock != 0;
    glsl.blockSize = static_cast<int>(blockSize);
    glsl.textures.resize(textures);
    for (EffectTextureBinding& binding : glsl.textures)
    {
        if (!reader.Text(binding.uniformName) || !reader.Text(binding.texture) ||
            !reader.Text(binding.sampler))
        {
            return false;
        }
    }
    compile.compiled = compiled != 0;
    compile.translated = translated != 0;
    return ReadPairs(reader, pairs) && reader.AtEnd();
}

std::string Compile(const std::string& request)
{
    Reader reader(request);
    std::uint32_t kind = 0;
    std::uint32_t stage = 0;
    std::string fileName;
    std::string entry;
    std::string hlsl;
    SamplerPairs pairs;
    std::string answer;
    if (!reader.Word(kind) || kind > StageRequest || !reader.Word(stage) ||
        !reader.Text(fileName) || !reader.Text(entry) || !reader.Text(hlsl) ||
        (kind == StageRequest && !ReadPairs(reader, pairs)) || !reader.AtEnd())
    {
        return answer;
    }
    const ShaderStage shaderStage = stage == 0 ? ShaderStage::Vertex : ShaderStage::Pixel;
    if (kind == StageRequest)
    {
        const StageCompile compile =
            CompileStageInProcess(hlsl, fileName, shaderStage, entry, pairs);
        PutStage(answer, compile, pairs);
        return answer;
    }
    std::vector<std::uint32_t> spirv;
    std::vector<ShaderNote> notes;
    const bool compiled = CompileHlslInProcess(hlsl, fileName, shaderStage, entry, spirv, notes);
    PutWord(answer, compiled ? 1 : 0);
    PutWord(answer, static_cast<std::uint32_t>(spirv.size()));
    for (const std::uint32_t word : spirv)
    {
        PutWord(answer, word);
    }
    PutNotes(answer, notes);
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
        SamplerPairs pairs;
        CompileStageInProcess(hlsl, "warm-up.fx", stage, entry, pairs);
    }
}

// The warm-up runs on a thread of its own at the lowest priority, so that it yields to the
// parent's start-up, which shares the processors with it; the requests, on which the parent
// waits, are served at the helper's own priority once it is done.
std::thread WarmUpAside()
{
    try
    {
        return std::thread(
            []
            {
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                try
                {
                    PrepareHlslCompiler();
                    WarmUp();
                }
                catch (const std::bad_alloc&)
                {
                    _exit(helperOutOfMemory);
                }
                catch (...)
                {
                    _exit(1);
                }
            });
    }
    catch (const std::system_error&)
    {
        return std::thread(); // without a thread, the helper goes without the warm-up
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
        std::thread warming = warm ? WarmUpAside() : std::thread();
        if (!warming.joinable())
        {
            PrepareHlslCompiler();
        }
        std::string request;
        while (ReceiveMessage(channel, request, nullptr))
        {
            if (warming.joinable())
            {
                warming.join();
            }
            if (!SendAll(channel, Framed(Compile(request))))
            {
                break;
            }
        }
        if (warming.joinable())
        {
            warming.join();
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
    if (!ReadNotes(reader, data.size(), notes))
    {
        return false;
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

namespace
{
// The helper's answer to a request, or the note that says why none came.
bool AskHelper(const std::string& request, std::string& answer, std::vector<ShaderNote>& notes)
{
    const std::lock_guard<std::mutex> locked(helperLock);
    helper.ReapIfEnded();
    if (!helper.Running() && !helper.Start(false))
    {
        return Failed(notes, "cannot start the shader compiler");
    }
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
    return answered || Failed(notes, "the shader compiler gave no result");
}

std::string Request(RequestKind kind, const std::string& hlsl, const std::string& fileName,
                    ShaderStage stage, const std::string& entry)
{
    std::string request;
    PutWord(request, kind);
    PutWord(request, stage == ShaderStage::Vertex ? 0 : 1);
    PutText(request, fileName);
    PutText(request, entry);
    PutText(request, hlsl);
    return request;
}
} // namespace

bool CompileHlsl(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                 const std::string& entry, std::vector<std::uint32_t>& spirv,
                 std::vector<ShaderNote>& notes)
{
    std::string answer;
    if (!AskHelper(Request(SpirvRequest, hlsl, fileName, stage, entry), answer, notes))
    {
        return false;
    }
    bool compiled = false;
    if (!ReadAnswer(answer, spirv, notes, compiled))
    {
        spirv.clear();
        return Failed(notes, "the shader compiler gave no result");
    }
    return compiled;
}

StageCompile CompileStage(const std::string& hlsl, const std::string& fileName, ShaderStage stage,
                          const std::string& entry, SamplerPairs& pairs)
{
    std::string request = Request(StageRequest, hlsl, fileName, stage, entry);
    PutPairs(request, pairs);
    StageCompile compile;
    std::string answer;
    if (!AskHelper(request, answer, compile.notes))
    {
        return compile;
    }
    SamplerPairs answered;
    if (!ReadStage(answer, compile, answered))
    {
        compile = StageCompile{};
        Failed(compile.notes, "the shader compiler gave no result");
        return compile;
    }
    pairs = std::move(answered);
    return compile;
}

StageCompile CompileStageInProcess(const std::string& hlsl, const std::string& fileName,
                                   ShaderStage stage, const std::string& entry, SamplerPairs& pairs)
{
    StageCompile compile;
    std::vector<std::uint32_t> spirv;
    compile.compiled = CompileHlslInProcess(hlsl, fileName, stage, entry, spirv, compile.notes);
    if (compile.compiled)
    {
        compile.translated =
            TranslateToGlsl(std::move(spirv), stage, pairs, compile.glsl, compile.error);
    }
    return compile;
}
} // namespace standin
